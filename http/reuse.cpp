/* Whether a connection may carry another request after its last one. */
#include "http/internal.h"

int vt_conn_reusable(const vt_conn *c) {
  const vt_http_response *r = &c->response;
  if (c->sock == PLAT_SOCK_INVALID || c->peer_eof) return 0;
  /* Only a framed body read to its end shows where the next answer
   * starts; anything past it was not asked for. A connection opened ahead
   * of its first request has no answer to look at. */
  if (c->requests > 0 && (r->body_mode == 0 || !r->body_done || r->overrun || r->peer_close)) return 0;
  if (c->rpos < c->rlen) return 0;
  if (c->tls && !(c->tls_active && c->tls_engine)) return 0;
  if (c->tls && br_ssl_engine_current_state(&c->tls_engine->eng) == BR_SSL_CLOSED) return 0;
  return 1;
}

int vt_conn_idle_usable(const vt_conn *c) {
  if (!vt_conn_reusable(c)) return 0;
  /* Readable while idle: the server closed its side, reset, or sent
   * something no request asked for. */
  if (plat_wait_socket(c->sock, 0, 0) != PLAT_WAIT_TIMEOUT) return 0;
  if (c->tls && (br_ssl_engine_current_state(&c->tls_engine->eng) & BR_SSL_RECVAPP)) return 0;
  return 1;
}
