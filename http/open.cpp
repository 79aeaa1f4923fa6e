/* Opening a connection for a parsed URL. */
#include <cstring>

#include "http/internal.h"

static const int64_t DEFAULT_OPEN_IO_MS = 15000;

int vt_conn_open(vt_conn *c, const vt_url *u, int timeout_ms, char *err, size_t errsz) {
  memset(c, 0, sizeof *c);
  c->sock = PLAT_SOCK_INVALID;
  size_t hlen = strnlen(u->host, sizeof c->host - 1);
  memcpy(c->host, u->host, hlen);
  c->host[hlen] = 0;
  c->port = u->port;
  c->tls = u->tls;
  if (vt_conn_connect(c, timeout_ms, err, errsz) != 0) return -1;
  if (!c->tls) {
    c->deadline = vt_now_ms() + (timeout_ms <= 0 ? DEFAULT_OPEN_IO_MS : timeout_ms);
    return 0;
  }
  if (vt_tls_handshake(c, timeout_ms, err, errsz) != 0) {
    if (c->sock != PLAT_SOCK_INVALID) plat_close_socket(c->sock);
    c->sock = PLAT_SOCK_INVALID;
    return -1;
  }
  return 0;
}
