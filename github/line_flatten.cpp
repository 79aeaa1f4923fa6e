/* Keeping server text on one line; see hint.h. */
#include <cstring>

#include "github/hint.h"

/* The length of the line-breaking or reordering character at `s` (`left`
 * bytes readable), or 0 when there is none. */
static size_t breaker(const unsigned char *s, size_t left) {
  if (s[0] < 0x20 || s[0] == 0x7F) return 1;
  /* C1 controls, NEL (U+0085) among them. */
  if (left >= 2 && s[0] == 0xC2 && s[1] >= 0x80 && s[1] <= 0x9F) return 2;
  if (left >= 3 && s[0] == 0xE2) {
    /* U+2028, U+2029 (line and paragraph separators) and U+202A-U+202E
     * (embeddings and overrides). */
    if (s[1] == 0x80 && s[2] >= 0xA8 && s[2] <= 0xAE) return 3;
    /* U+2066-U+2069 (isolates). */
    if (s[1] == 0x81 && s[2] >= 0xA6 && s[2] <= 0xA9) return 3;
  }
  return 0;
}

size_t gh_flatten_line(char *s, size_t len) {
  unsigned char *p = (unsigned char *)s;
  size_t o = 0;
  for (size_t i = 0; i < len;) {
    size_t n = breaker(p + i, len - i);
    if (n) {
      p[o++] = ' ';
      i += n;
    } else {
      p[o++] = p[i++];
    }
  }
  if (o < len) p[o] = 0;
  return o;
}
