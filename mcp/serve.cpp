/* The line loop of the MCP server; see mcp.h. */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mcp/mcp.h"
#include "platform/proc.h"

/* A growable line: doubles from VT_MCP_LINE_FIRST whenever the next byte and
 * the terminator would not fit. */
struct line_buf {
  char *data = nullptr;
  size_t len = 0;
  size_t cap = 0;
  ~line_buf() { free(data); }
};

/* Appends `n` bytes; -1 when the buffer cannot grow. */
static int line_add(line_buf *l, const char *src, size_t n) {
  if (l->len + n + 1 > l->cap) {
    size_t cap = l->cap ? l->cap : VT_MCP_LINE_FIRST;
    while (cap < l->len + n + 1) {
      if (cap > SIZE_MAX / 2) return -1;
      cap *= 2;
    }
    char *p = (char *)realloc(l->data, cap);
    if (!p) return -1;
    l->data = p;
    l->cap = cap;
  }
  memcpy(l->data + l->len, src, n);
  l->len += n;
  return 0;
}

static void handle(const vt_plugin_info *info, const vt_tool *tools, int count, line_buf *l) {
  if (l->len > 0 && l->data[l->len - 1] == '\r') l->len--;
  if (l->len > 0) {
    l->data[l->len] = 0;
    if (l->data[0]) vt_mcp_handle_line(info, tools, count, l->data, nullptr);
  }
  l->len = 0;
}

int vt_mcp_serve(const vt_plugin_info *info, const vt_tool *tools, int count) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  line_buf line;
  /* Input is split at line feeds; every byte other than the line feed (NUL
   * included) belongs to the line. */
  static char chunk[VT_MCP_READ_MAX];
  bool pending = false; /* bytes read since the last line ended */
  for (;;) {
    /* A read returns what has arrived so far, and every line it completes is
     * answered before the next read: a client keeps its pipe open and sends
     * its next request only once it has the answer to the last one. A read
     * error ends the input like its end does. */
    /* Free time is when the client has nothing more to say; lines already
     * waiting, and the end of the input, come first. */
    if (vt_mcp_idle_due() && plat_stdin_pending() != 1) vt_mcp_idle();
    ptrdiff_t got = plat_stdin_read(chunk, sizeof chunk);
    if (got <= 0) break;
    const char *p = chunk;
    const char *end = chunk + got;
    while (p < end) {
      const char *nl = (const char *)memchr(p, '\n', (size_t)(end - p));
      const char *stop = nl ? nl : end;
      if (stop > p) {
        if (line_add(&line, p, (size_t)(stop - p)) != 0) return 1;
        pending = true;
      }
      if (!nl) break;
      handle(info, tools, count, &line);
      pending = false;
      p = nl + 1;
    }
  }
  if (pending) handle(info, tools, count, &line);
  return 0;
}
