/* UTF-8 cutting and cleaning; see utf8.h. */
#include "runtime/utf8.h"

#include <cstdlib>
#include <cstring>

/* Length of the valid sequence starting at s[i] (1..4), or 0 when the bytes
 * there are not valid UTF-8. */
static size_t seq_len(const unsigned char *s, size_t i, size_t n) {
  unsigned char c = s[i];
  if (c < 0x80) return 1;
  size_t k;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    k = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    k = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    k = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (n - i < k + 1) return 0;
  if (s[i + 1] < lo || s[i + 1] > hi) return 0;
  for (size_t j = 2; j <= k; j++)
    if ((s[i + j] & 0xC0) != 0x80) return 0;
  return k + 1;
}

size_t vt_utf8_cut(const char *str, size_t n) {
  const unsigned char *s = (const unsigned char *)str;
  /* Look back over at most three continuation bytes for a lead byte. */
  size_t back = 0;
  while (back < 3 && back < n && (s[n - 1 - back] & 0xC0) == 0x80) back++;
  if (back == n) return n;
  unsigned char lead = s[n - 1 - back];
  size_t need;
  if ((lead & 0xE0) == 0xC0) need = 1;
  else if ((lead & 0xF0) == 0xE0) need = 2;
  else if ((lead & 0xF8) == 0xF0) need = 3;
  else return n; /* ASCII or not a lead byte: nothing to protect */
  return back < need ? n - 1 - back : n;
}

void vt_utf8_copy(char *dst, size_t size, const char *src) {
  if (!dst || size == 0) return;
  if (!src) {
    dst[0] = 0;
    return;
  }
  size_t n = strnlen(src, size - 1);
  if (src[n] != 0) n = vt_utf8_cut(src, n);
  memcpy(dst, src, n);
  dst[n] = 0;
}

int vt_utf8_valid(const char *str, size_t n) {
  const unsigned char *s = (const unsigned char *)str;
  for (size_t i = 0; i < n;) {
    size_t l = seq_len(s, i, n);
    if (l == 0) return 0;
    i += l;
  }
  return 1;
}

char *vt_utf8_sanitize(const char *str, size_t n, size_t *out_len) {
  const unsigned char *s = (const unsigned char *)str;
  /* Every bad byte grows into three: size for the worst case. */
  char *out = (char *)malloc(n * 3 + 1);
  if (!out) return nullptr;
  size_t o = 0;
  for (size_t i = 0; i < n;) {
    size_t l = seq_len(s, i, n);
    if (l == 0) {
      memcpy(out + o, "\xEF\xBF\xBD", 3);
      o += 3;
      i += 1;
    } else {
      memcpy(out + o, s + i, l);
      o += l;
      i += l;
    }
  }
  out[o] = 0;
  if (out_len) *out_len = o;
  return out;
}
