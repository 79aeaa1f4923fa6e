/* The event-stream reader fed from a buffer cut into lines the way the
 * connection's line reader cuts them (LF ends a line, one CR before it is
 * dropped, long lines are cut and their rest skipped). */
#include <cstdint>
#include <cstring>

#include "messaging/internal.h"

static vt_sse_reader g_reader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vt_sse_event ev;
  vt_sse_reader_start(&g_reader, &ev);
  char line[VT_SSE_LINE_SIZE];
  size_t i = 0;
  while (i < size) {
    size_t n = 0;
    while (i < size && data[i] != '\n') {
      if (n < sizeof line - 1) line[n++] = (char)data[i];
      i++;
    }
    bool had_lf = i < size;
    i += had_lf;
    if (n > 0 && line[n - 1] == '\r' && had_lf) n--;
    line[n] = 0;
    if (vt_sse_reader_line(&g_reader, &ev, line)) {
      if (strlen(ev.event) >= sizeof ev.event || strlen(ev.data) >= sizeof ev.data ||
          strlen(ev.id) >= sizeof ev.id || strlen(ev.session_id) >= sizeof ev.session_id)
        __builtin_trap();
      vt_sse_reader_start(&g_reader, &ev);
    }
  }
  return 0;
}
