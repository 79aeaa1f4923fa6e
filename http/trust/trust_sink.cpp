/* Growable byte sink for the PEM and X.509 decoders; see trust.h. */
#include <cstdlib>
#include <cstring>

#include "http/trust/trust.h"

vt_sink g_pem_sink;

/* Capacity is not stored: a buffer of `len` bytes (plus NUL) is always
 * allocated at the next power of two from 256 up, so it can be recomputed. */
static size_t sink_cap(size_t need) {
  size_t cap = 256;
  while (cap < need)
    cap *= 2;
  return cap;
}

void vt_sink_append(void *sink, const void *src, size_t len) {
  vt_sink *s = static_cast<vt_sink *>(sink);
  if (len == 0 || len > VT_SINK_MAX - s->len) return;
  size_t need = s->len + len + 1;
  if (s->data == nullptr || sink_cap(s->len + 1) < need) {
    void *grown = realloc(s->data, sink_cap(need));
    if (grown == nullptr) return;
    s->data = static_cast<unsigned char *>(grown);
  }
  memcpy(s->data + s->len, src, len);
  s->len += len;
  s->data[s->len] = 0;
}

void vt_sink_free(vt_sink *sink) {
  if (sink == nullptr) return;
  free(sink->data);
  sink->data = nullptr;
  sink->len = 0;
}
