/* Helpers of the tool handlers; see tool_frame.h. */
#include "github/tools/tool_frame.h"

int gh_tool_fail(char *err, int err_size, const char *msg) {
  gh_copy(err, gh_size(err_size), msg);
  return 1;
}

// `out` gets the text cut at out_size - 1; the buffer is freed even when out_size is 0.
int gh_tool_done(gh_buf *b, char *out, int out_size) {
  gh_copy(out, gh_size(out_size), gh_buf_str(b));
  gh_buf_free(b);
  return 0;
}

// The loop stops at the terminator, so only bytes 0x01 to 0x7F are ever replaced.
void gh_flatten(char *s, bool del_too) {
  for (; *s; s++) {
    unsigned char c = (unsigned char)*s;
    if (c < 0x20 || (del_too && c == 0x7F)) *s = ' ';
  }
}

int gh_buf_put_flat(gh_buf *b, const char *s, bool del_too) {
  uint64_t start = b->len;
  if (gh_buf_puts(b, s) != 0) return -1;
  // Flattens from the saved offset rather than a pointer taken before the append, since the append
  // may move `data`.
  gh_flatten(b->data + start, del_too);
  return 0;
}
