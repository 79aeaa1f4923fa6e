/* Moving bytes over a connection: socket callbacks, sends, buffered reads
 * and the orderly close. */
#include <cstdlib>

#include "http/internal.h"

static const int64_t DEFAULT_IO_MS = 15000;
/* How long a close may spend handing the close-notify alert to the peer. */
static const int64_t CLOSE_NOTIFY_MS = 500;

// Each pass waits on the record's own `deadline`, which vt_send_all and vt_fill set before TLS
// calls. A retryable error waits again. A read of 0 marks `peer_eof` and still returns -1, because
// BearSSL treats it as failure.
int vt_low_read(void *ctx, unsigned char *buf, size_t len) {
  vt_conn *c = (vt_conn *)ctx;
  for (;;) {
    if (c->sock == PLAT_SOCK_INVALID || !vt_wait_readable(c->sock, c->deadline)) return -1;
    long n = plat_recv(c->sock, buf, len);
    if (n > 0) return (int)n;
    if (n == 0) c->peer_eof = 1;
    if (n < 0 && plat_net_retryable(plat_net_error())) continue;
    return -1;
  }
}

// A send of 0 bytes, or a non-retryable error, fails at once. Retryable errors go back to waiting
// until `deadline`.
int vt_low_write(void *ctx, const unsigned char *buf, size_t len) {
  vt_conn *c = (vt_conn *)ctx;
  for (;;) {
    if (c->sock == PLAT_SOCK_INVALID || !vt_wait_writable(c->sock, c->deadline)) return -1;
    long n = plat_send(c->sock, buf, len);
    if (n > 0) return (int)n;
    if (n < 0 && plat_net_retryable(plat_net_error())) continue;
    return -1;
  }
}

int vt_send_all(vt_conn *c, const void *data, size_t len, int64_t timeout_ms, char *err, size_t errsz) {
  // Stored on the record so the TLS socket callbacks see the same deadline.
  c->deadline = vt_now_ms() + (timeout_ms <= 0 ? DEFAULT_IO_MS : timeout_ms);
  if (c->tls_active && c->tls_engine) {
    br_ssl_engine_context *eng = &c->tls_engine->eng;
    // With `len` 0 the write is skipped, but the flush still runs.
    if (len != 0 && br_sslio_write_all(&c->ioc, data, len) != 0) {
      vt_errf(err, errsz, "TLS send failed (code %d)", br_ssl_engine_last_error(eng));
      return -1;
    }
    if (br_sslio_flush(&c->ioc) != 0) {
      vt_errf(err, errsz, "TLS flush failed (code %d)", br_ssl_engine_last_error(eng));
      return -1;
    }
    return 0;
  }
  const unsigned char *p = (const unsigned char *)data;
  size_t left = len;
  while (left > 0) {
    if (c->sock == PLAT_SOCK_INVALID || !vt_wait_writable(c->sock, c->deadline)) {
      vt_errf(err, errsz, "send timeout");
      return -1;
    }
    // A send of 0, or a retryable error, loops back to wait for writability until the deadline.
    long n = plat_send(c->sock, p, left);
    if (n > 0) {
      p += n;
      left -= (size_t)n;
      continue;
    }
    /* A reset or closed peer fails the same way every time; waiting for the
     * deadline would only stall the caller. */
    if (n < 0 && !plat_net_retryable(plat_net_error())) {
      vt_errf(err, errsz, "send timeout");
      return -1;
    }
  }
  return 0;
}

int vt_fill(vt_conn *c, int64_t deadline) {
  if (c->tls_active && c->tls_engine) {
    // The BearSSL read reaches the socket through vt_low_read, which reads this field.
    c->deadline = deadline;
    int n = br_sslio_read(&c->ioc, c->rbuf, sizeof c->rbuf);
    if (n > 0) {
      c->rpos = 0;
      c->rlen = (size_t)n;
      return 1;
    }
    /* Only the peer's close-notify is an orderly end; a bare TCP close
     * could be a truncation attack. */
    br_ssl_engine_context *eng = &c->tls_engine->eng;
    // A closed engine with no error means the peer sent close-notify. Any other state or error
    // counts as a failure.
    if (br_ssl_engine_current_state(eng) == BR_SSL_CLOSED && br_ssl_engine_last_error(eng) == 0) return 0;
    return -1;
  }
  for (;;) {
    if (c->sock == PLAT_SOCK_INVALID || !vt_wait_readable(c->sock, deadline)) return -1;
    long n = plat_recv(c->sock, c->rbuf, sizeof c->rbuf);
    if (n > 0) {
      c->rpos = 0;
      c->rlen = (size_t)n;
      return 1;
    }
    // On plain TCP, a read of 0 is the orderly end and also sets `peer_eof`.
    if (n == 0) {
      c->peer_eof = 1;
      return 0;
    }
    if (!plat_net_retryable(plat_net_error())) return -1;
  }
}

void vt_conn_close(vt_conn *c) {
  if (c->tls_active && c->tls_engine) {
    br_ssl_engine_context *eng = &c->tls_engine->eng;
    br_ssl_engine_close(eng);
    int64_t limit = vt_now_ms() + CLOSE_NOTIFY_MS;
    // Only shortens the deadline, never extends it: the alert gets at most 500 ms from now.
    if (c->deadline > limit) c->deadline = limit;
    // Drains queued outgoing records, which include the close-notify, and stops at the first
    // failed write.
    while (br_ssl_engine_current_state(eng) & BR_SSL_SENDREC) {
      size_t n = 0;
      unsigned char *rec = br_ssl_engine_sendrec_buf(eng, &n);
      int w = vt_low_write(c, rec, n);
      if (w <= 0) break;
      br_ssl_engine_sendrec_ack(eng, (size_t)w);
    }
  }
  if (c->sock != PLAT_SOCK_INVALID) plat_close_socket(c->sock);
  // Resetting `sock`, together with vt_tls_free clearing `tls_active`, makes a second call skip
  // both the alert and the socket close.
  c->sock = PLAT_SOCK_INVALID;
  vt_tls_free(c);
}

// free() accepts NULL, so a record with only part of its TLS state allocated is freed correctly.
void vt_tls_free(vt_conn *c) {
  free(c->tls_engine);
  c->tls_engine = nullptr;
  free(c->x509);
  c->x509 = nullptr;
  free(c->known_key);
  c->known_key = nullptr;
  free(c->iobuf);
  c->iobuf = nullptr;
  free(c->anchors);
  c->anchors = nullptr;
  c->anchor_count = 0;
  c->tls_active = 0;
}
