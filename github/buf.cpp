/* Text buffer and escaping; see buf.h. */
#include "github/buf.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/utf8.h"

// A writable one-byte "" that gh_buf_str hands out while no block exists, so callers always get a
// terminated text without an allocation.
static char g_empty[1] = {0};

void gh_buf_init(gh_buf *b) {
  b->data = nullptr;
  b->len = 0;
  b->cap = 0;
}

int gh_buf_need(gh_buf *b, size_t n) {
  // Summed in 64 bits: the bytes already held, the new ones and one for the terminator; a sum that
  // wraps comes out below len and is refused.
  uint64_t need = b->len + (uint64_t)n + 1;
  if (need < b->len) return -1; /* overflow */
  if (b->cap >= need) return 0;
  uint64_t cap = b->cap ? b->cap : GH_BUF_FIRST;
  // Growth starts from the current capacity, or 256 for the first block, and doubles until it
  // covers the need; past 1 GiB it stops doubling and takes the exact need. Example: cap 256, len
  // 250, n 20 gives need 271 and cap 512.
  if (cap < need) {
    while (cap < need && cap <= GH_BUF_DOUBLE_MAX) cap *= 2;
    if (cap < need) cap = need;
  }
  // With a 32-bit size_t, a 64-bit capacity can exceed what realloc accepts.
  if (cap > SIZE_MAX) return -1;
  char *p = (char *)realloc(b->data, (size_t)cap);
  // On failure the old block stays with the record, so the buffer is unchanged.
  if (!p) return -1;
  b->data = p;
  b->cap = cap;
  return 0;
}

int gh_buf_add(gh_buf *b, const void *src, size_t count) {
  // An empty append still allocates, so afterwards data is non-null and terminated.
  if (!src || count == 0) {
    if (gh_buf_need(b, 0) != 0) return -1;
    b->data[b->len] = 0;
    return 0;
  }
  if (gh_buf_need(b, count) != 0) return -1;
  memcpy(b->data + b->len, src, count);
  b->len += count;
  b->data[b->len] = 0;
  return 0;
}

int gh_buf_puts(gh_buf *b, const char *s) { return gh_buf_add(b, s, s ? strlen(s) : 0); }

int gh_buf_putc(gh_buf *b, char c) {
  if (gh_buf_need(b, 1) != 0) return -1;
  b->data[b->len++] = c;
  b->data[b->len] = 0;
  return 0;
}

int gh_buf_printf(gh_buf *b, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // The first pass only measures. The va_list is used up by it, so it is started again before
  // formatting for real.
  int m = vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  if (m < 0 || gh_buf_need(b, (size_t)m) != 0) return -1;
  va_start(ap, fmt);
  // The room made for m bytes plus the terminator leaves cap - len at least m + 1, so the text is
  // never cut.
  vsnprintf(b->data + b->len, (size_t)(b->cap - b->len), fmt, ap);
  va_end(ap);
  b->len += (uint64_t)m;
  return 0;
}

const char *gh_buf_str(const gh_buf *b) { return b->data ? b->data : g_empty; }

void gh_buf_free(gh_buf *b) {
  free(b->data);
  gh_buf_init(b);
}

void gh_copy(char *dst, size_t size, const char *src) { vt_utf8_copy(dst, size, src); }

void gh_url_encode(const char *src, gh_buf *b) {
  if (!src) return;
  for (const unsigned char *p = (const unsigned char *)src; *p; p++) {
    unsigned char c = *p;
    // Example: a space becomes "%20", and the two UTF-8 bytes of "é" become "%C3%A9".
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~')
      gh_buf_putc(b, (char)c);
    else
      gh_buf_printf(b, "%%%02X", c);
  }
}

int gh_json_str(gh_buf *b, const char *src) {
  if (gh_buf_putc(b, '"') != 0) return -1;
  const unsigned char *s = (const unsigned char *)(src ? src : "");
  while (*s) {
    unsigned char c = *s;
    int rc;
    if (c == '"' || c == '\\') {
      char esc[2] = {'\\', (char)c};
      rc = gh_buf_add(b, esc, 2);
    } else if (c == '\n') {
      rc = gh_buf_add(b, "\\n", 2);
    } else if (c == '\r') {
      rc = gh_buf_add(b, "\\r", 2);
    } else if (c == '\t') {
      rc = gh_buf_add(b, "\\t", 2);
    } else if (c < 0x20) {
      rc = gh_buf_printf(b, "\\u%04x", c);
    } else if (c < 0x80) {
      rc = gh_buf_putc(b, (char)c);
    } else {
      // The lead byte sets how many continuation bytes follow: 110xxxxx one, 1110xxxx two,
      // 11110xxx three. A stray continuation byte or a byte 0xF8 and up gives 0 and is replaced.
      size_t k = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
      size_t ok = k;
      for (size_t j = 1; j <= k && ok; j++)
        if ((s[j] & 0xC0) != 0x80) ok = 0; /* also stops at the terminating NUL */
      if (ok) {
        rc = gh_buf_add(b, s, k + 1);
        s += k + 1;
        if (rc != 0) return -1;
        continue;
      }
      // Only the bad byte becomes U+FFFD, and the scan goes on at the next byte, so "\xC3A"
      // becomes U+FFFD followed by "A".
      rc = gh_buf_add(b, "\xEF\xBF\xBD", 3);
    }
    if (rc != 0) return -1;
    s++;
  }
  return gh_buf_putc(b, '"');
}
