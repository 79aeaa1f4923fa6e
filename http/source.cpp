/* The two byte sources of the response readers: the connection itself and a
 * memory buffer. */
#include <cstring>

#include "http/internal.h"

static int socket_refill(vt_conn *c, void *, int64_t deadline) { return vt_fill(c, deadline); }

const vt_source VT_SOCKET_SOURCE = {socket_refill, nullptr};

int vt_mem_refill(vt_conn *c, void *ctx, int64_t) {
  vt_mem_source *m = (vt_mem_source *)ctx;
  if (m->pos >= m->len) return 0;
  size_t n = m->len - m->pos;
  if (m->piece && n > m->piece) n = m->piece;
  if (n > sizeof c->rbuf) n = sizeof c->rbuf;
  memcpy(c->rbuf, m->data + m->pos, n);
  m->pos += n;
  c->rpos = 0;
  c->rlen = n;
  return 1;
}
