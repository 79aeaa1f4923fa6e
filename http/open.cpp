/* Opening a connection for a parsed URL. */
#include <cstring>

#include "http/internal.h"

static const int64_t DEFAULT_OPEN_IO_MS = 15000;

/* Zeroes the record and takes the URL's host, port and scheme. */
static void start_record(vt_conn *c, const vt_url *u) {
  memset(c, 0, sizeof *c);
  c->sock = PLAT_SOCK_INVALID;
  size_t hlen = strnlen(u->host, sizeof c->host - 1);
  memcpy(c->host, u->host, hlen);
  c->host[hlen] = 0;
  c->port = u->port;
  c->tls = u->tls;
}

/* Runs the handshake of a TLS record; on failure the socket is closed. */
static int secure(vt_conn *c, int timeout_ms, char *err, size_t errsz) {
  if (vt_tls_handshake(c, timeout_ms, err, errsz) != 0) {
    if (c->sock != PLAT_SOCK_INVALID) plat_close_socket(c->sock);
    c->sock = PLAT_SOCK_INVALID;
    return -1;
  }
  return 0;
}

/* A bundle the user named that gave no roots stops a TLS connection before
 * anything goes out, not even to a proxy. */
static int trust_ready(const vt_url *u, char *err, size_t errsz) {
  const char *why = u->tls ? vt_trust_bundle_error() : nullptr;
  if (!why) return 0;
  vt_errf(err, errsz, "%s", why);
  return -1;
}

int vt_conn_open(vt_conn *c, const vt_url *u, int timeout_ms, char *err, size_t errsz) {
  start_record(c, u);
  if (trust_ready(u, err, errsz) != 0) return -1;
  if (vt_conn_connect(c, timeout_ms, err, errsz) != 0) return -1;
  if (!c->tls) {
    c->deadline = vt_now_ms() + (timeout_ms <= 0 ? DEFAULT_OPEN_IO_MS : timeout_ms);
    return 0;
  }
  return secure(c, timeout_ms, err, errsz);
}

int vt_conn_open_until(vt_conn *c, const vt_url *u, int64_t deadline, char *err, size_t errsz) {
  start_record(c, u);
  if (trust_ready(u, err, errsz) != 0) return -1;
  if (vt_conn_connect_until(c, deadline, err, errsz) != 0) return -1;
  c->deadline = deadline;
  if (!c->tls) return 0;
  /* The handshake gets what the connect left of the same deadline. */
  return secure(c, vt_ms_left(deadline), err, errsz);
}
