/* A byte source over a fuzz input, for the readers that pull one byte at a
 * time through a callback. */
#pragma once
#include <cstddef>
#include <cstdint>

struct Mem {
  const uint8_t *p;
  size_t n, at;
};

/* 1 with the next byte in `out`, 0 at the end of the input. */
inline int mem_byte(void *ctx, int64_t, int *out) {
  Mem *m = (Mem *)ctx;
  if (m->at >= m->n) return 0;
  *out = m->p[m->at++];
  return 1;
}
