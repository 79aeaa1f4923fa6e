/* Cutting the node's event stream into lines; see internal.h. */
#include "messaging/internal.h"

int vt_sse_read_line(vt_sse_byte_src src, void *ctx, int64_t deadline, int *after_cr, char *line, size_t size) {
  if (size == 0) return -1;
  size_t n = 0;
  bool begun = false; /* some byte of this line, or its end, has arrived */
  for (;;) {
    int ch = 0;
    int rc = src(ctx, deadline, &ch);
    if (rc < 0) return -1;
    if (rc == 0) {
      if (!begun) return 0;
      break;
    }
    /* CR LF is one line end even when the LF comes in a later read. */
    if (*after_cr) {
      *after_cr = 0;
      if (ch == '\n') continue;
    }
    if (ch == '\r' || ch == '\n') {
      *after_cr = ch == '\r';
      break;
    }
    begun = true;
    if (n + 1 < size) line[n++] = (char)ch; /* the rest of a longer line is skipped */
  }
  line[n] = 0;
  return 1;
}
