/* Whole-body and line-by-line body readers. */
#include <cstdlib>
#include <cstring>

#include "http/internal.h"

// This applies when a caller passes a timeout of 0 or less.
static const int64_t DEFAULT_READ_MS = 15000;

static int64_t deadline_after(int64_t timeout_ms) {
  return vt_now_ms() + (timeout_ms <= 0 ? DEFAULT_READ_MS : timeout_ms);
}

/* The end of a counted or close-delimited body is noticed by its reader; the
 * chunked decoder marks its own. */
static void mark_done(vt_conn *c) {
  if (c->response.body_mode != 2) c->response.body_done = 1;
}

// Returns 1 with a line, 0 once the body is done and nothing is pending, and -1 on a read error. A
// last line without a newline still returns 1; the next call then returns 0.
int vt_src_read_line(vt_conn *c, const vt_source *src, char *line, size_t size, int64_t deadline) {
  if (size == 0) return -1;
  if (c->response.body_done) return 0;
  // The limit is the buffer minus its terminator, capped at VT_LINE_LIMIT.
  size_t cap = size - 1 < VT_LINE_LIMIT ? size - 1 : VT_LINE_LIMIT;
  size_t n = 0;
  for (;;) {
    int ch = 0;
    int b = vt_src_body_byte(c, src, deadline, &ch);
    if (b < 0) return -1;
    if (b == 0) {
      mark_done(c);
      if (n == 0) return 0;
      break;
    }
    if (ch == '\n') {
      // Only a CR right before the LF is dropped; a CR elsewhere stays in the line.
      if (n > 0 && line[n - 1] == '\r') n--;
      break;
    }
    // With size 4, "abcdef\n" yields "abc"; the rest is read and dropped, so the next call starts
    // on the following line.
    if (n == cap) {
      /* Too long: deliver what fits and skip the rest of this line. */
      while (ch != '\n') {
        b = vt_src_body_byte(c, src, deadline, &ch);
        if (b < 0) return -1;
        if (b == 0) {
          mark_done(c);
          break;
        }
      }
      break;
    }
    line[n++] = (char)ch;
  }
  line[n] = 0;
  return 1;
}

// On 1, *out is a malloc'd, NUL-terminated buffer for the caller to free, and is empty when the
// body was already done. On -1 it is NULL.
int vt_src_read_all(vt_conn *c, const vt_source *src, char **out, size_t *len, int64_t deadline) {
  *out = nullptr;
  if (len) *len = 0;
  size_t cap = 4096;
  char *buf = (char *)malloc(cap);
  if (!buf) return -1;
  size_t n = 0;
  if (!c->response.body_done) {
    for (;;) {
      int ch = 0;
      int b = vt_src_body_byte(c, src, deadline, &ch);
      if (b < 0) {
        free(buf);
        return -1;
      }
      if (b == 0) break;
      // Two bytes are kept free, for this byte and the terminator. Growth stops at VT_BODY_LIMIT +
      // 1, after which realloc is skipped and a longer body fails.
      if (n + 2 > cap) {
        size_t grown = cap * 2;
        if (grown > (size_t)VT_BODY_LIMIT + 1) grown = (size_t)VT_BODY_LIMIT + 1;
        char *p = grown > cap ? (char *)realloc(buf, grown) : nullptr;
        if (!p) {
          free(buf);
          return -1;
        }
        buf = p;
        cap = grown;
      }
      buf[n++] = (char)ch;
    }
    mark_done(c);
  }
  buf[n] = 0;
  *out = buf;
  if (len) *len = n;
  return 1;
}

// The relative timeout becomes one deadline, fixed when the call starts, for the whole line.
int vt_read_line(vt_conn *c, char *line, size_t size, int timeout_ms) {
  return vt_src_read_line(c, &VT_SOCKET_SOURCE, line, size, deadline_after(timeout_ms));
}

int vt_read_all(vt_conn *c, char **out, size_t *len, int timeout_ms) {
  return vt_src_read_all(c, &VT_SOCKET_SOURCE, out, len, deadline_after(timeout_ms));
}

int vt_read_all_until(vt_conn *c, char **out, size_t *len, int64_t deadline) {
  return vt_src_read_all(c, &VT_SOCKET_SOURCE, out, len, deadline);
}
