/* Driving the TLS engine through a handshake; see tls_flight.h. */
#include <cstring>

#include "http/tls/tls_flight.h"

/* Writes all `len` bytes through the socket callback. 0, or -1 when the
 * socket failed or the deadline passed. */
static int write_all(vt_conn *c, const unsigned char *p, size_t len) {
  while (len > 0) {
    int w = vt_low_write(c, p, len);
    if (w <= 0) return -1;
    p += w;
    len -= (size_t)w;
  }
  return 0;
}

/* The code of a failed handshake: the engine's own, or BR_ERR_IO when the
 * socket let it down. */
static int failed(br_ssl_engine_context *eng, int *code, int io) {
  int own = br_ssl_engine_last_error(eng);
  *code = own != 0 || !io ? own : BR_ERR_IO;
  return -1;
}

int vt_tls_run_flights(vt_conn *c, br_ssl_engine_context *eng, int *code) {
  unsigned char flight[VT_TLS_FLIGHT_MAX];
  size_t held = 0;
  for (;;) {
    unsigned state = br_ssl_engine_current_state(eng);
    if (state & BR_SSL_CLOSED) return failed(eng, code, 0);
    if (state & BR_SSL_SENDREC) {
      size_t len = 0;
      unsigned char *rec = br_ssl_engine_sendrec_buf(eng, &len);
      if (held + len <= sizeof flight) {
        /* Taken over: the engine may go on to its next record. */
        memcpy(flight + held, rec, len);
        held += len;
        br_ssl_engine_sendrec_ack(eng, len);
        continue;
      }
      if (held > 0) {
        if (write_all(c, flight, held) != 0) return failed(eng, code, 1);
        held = 0;
        continue;
      }
      int w = vt_low_write(c, rec, len);
      if (w <= 0) return failed(eng, code, 1);
      br_ssl_engine_sendrec_ack(eng, (size_t)w);
      continue;
    }
    /* The engine has nothing more to say before it hears from the server,
     * or the handshake is over: the flight goes out now, in one write. */
    if (held > 0) {
      if (write_all(c, flight, held) != 0) return failed(eng, code, 1);
      held = 0;
      continue;
    }
    if (state & BR_SSL_SENDAPP) {
      *code = 0;
      return 0;
    }
    /* Application data before the handshake ended cannot be taken here. */
    if (state & BR_SSL_RECVAPP) return failed(eng, code, 0);
    if (state & BR_SSL_RECVREC) {
      size_t len = 0;
      unsigned char *buf = br_ssl_engine_recvrec_buf(eng, &len);
      int r = vt_low_read(c, buf, len);
      if (r <= 0) return failed(eng, code, 1);
      br_ssl_engine_recvrec_ack(eng, (size_t)r);
      continue;
    }
    br_ssl_engine_flush(eng, 0);
  }
}

namespace {

const unsigned RECORD_HANDSHAKE = 22;
const unsigned HS_CLIENT_HELLO = 1;
const unsigned EXT_SUPPORTED_GROUPS = 10;
const unsigned GROUP_X25519 = 29;

unsigned be16(const unsigned char *p) { return (unsigned)p[0] << 8 | p[1]; }

/* A cursor over the ClientHello that refuses to step past its end. */
struct cursor {
  const unsigned char *p;
  size_t left;
  bool skip(size_t n) {
    if (n > left) return false;
    p += n;
    left -= n;
    return true;
  }
  /* Skips a vector whose length is given in `width` bytes (1 or 2). */
  bool skip_vector(size_t width) {
    if (left < width) return false;
    size_t n = width == 1 ? p[0] : be16(p);
    return skip(width) && skip(n);
  }
};

/* The list of the supported-groups extension in the ClientHello body at
 * `body` (`len` bytes), and its length in bytes; NULL when absent. */
unsigned char *groups_of(unsigned char *body, size_t len, size_t *list_len) {
  cursor k{body, len};
  /* version, random, session ID, cipher suites, compression methods */
  if (!k.skip(2 + 32) || !k.skip_vector(1) || !k.skip_vector(2) || !k.skip_vector(1) || k.left < 2) return nullptr;
  size_t ext_len = be16(k.p);
  if (!k.skip(2) || ext_len != k.left) return nullptr;
  while (k.left >= 4) {
    unsigned type = be16(k.p);
    size_t n = be16(k.p + 2);
    if (!k.skip(4) || n > k.left) return nullptr;
    if (type == EXT_SUPPORTED_GROUPS) {
      if (n < 2 || be16(k.p) != n - 2 || (n - 2) % 2 != 0) return nullptr;
      *list_len = n - 2;
      return body + (k.p - body) + 2;
    }
    k.skip(n);
  }
  return nullptr;
}

} // namespace

void vt_tls_prefer_x25519(br_ssl_engine_context *eng) {
  if (!(br_ssl_engine_current_state(eng) & BR_SSL_SENDREC)) return;
  size_t len = 0;
  unsigned char *rec = br_ssl_engine_sendrec_buf(eng, &len);
  /* One whole handshake record holding exactly one ClientHello. */
  if (len < 9 || rec[0] != RECORD_HANDSHAKE || be16(rec + 3) != len - 5 || rec[5] != HS_CLIENT_HELLO) return;
  size_t body_len = (size_t)rec[6] << 16 | (size_t)rec[7] << 8 | rec[8];
  if (body_len != len - 9) return;
  size_t list_len = 0;
  unsigned char *list = groups_of(rec + 9, body_len, &list_len);
  if (list == nullptr) return;
  size_t at = 0;
  while (at < list_len && be16(list + at) != GROUP_X25519) at += 2;
  if (at == 0 || at >= list_len) return;
  memmove(list + 2, list, at);
  list[0] = GROUP_X25519 >> 8;
  list[1] = GROUP_X25519 & 0xFF;
  /* The engine hashed the message as it wrote it; the transcript must be
   * the message as sent, or the Finished messages will not match. */
  br_multihash_init(&eng->mhash);
  br_multihash_update(&eng->mhash, rec + 5, len - 5);
}
