/* The event-stream line reader and event reader fed from a buffer, first
 * whole and then cut at a point taken from the input, the way the stream
 * reads it from the node across calls (lines end at CR, LF or CR LF; long
 * lines are cut and their rest skipped). */
#include <cstdint>
#include <cstring>

#include "messaging/internal.h"
#include "mem_source.h"

static vt_sse_reader g_reader;

static void check(const vt_sse_event &ev) {
  if (strlen(ev.event) >= sizeof ev.event || strlen(ev.data) >= sizeof ev.data || strlen(ev.id) >= sizeof ev.id ||
      strlen(ev.session_id) >= sizeof ev.session_id)
    __builtin_trap();
}

/* Reads every line of `m`, continuing the CR state in *after_cr; returns the
 * number of events. */
static int run(Mem &m, int *after_cr, vt_sse_event &ev) {
  int events = 0;
  char line[VT_SSE_LINE_SIZE];
  for (;;) {
    int rc = vt_sse_read_line(mem_byte, &m, 0, after_cr, line, sizeof line);
    if (rc == 0) return events;
    if (rc != 1 || strlen(line) >= sizeof line || strchr(line, '\r') || strchr(line, '\n')) __builtin_trap();
    if (vt_sse_reader_line(&g_reader, &ev, line)) {
      check(ev);
      events++;
      vt_sse_reader_start(&g_reader, &ev);
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vt_sse_event ev;
  vt_sse_reader_start(&g_reader, &ev);
  int after_cr = 0;
  Mem whole = {data, size, 0};
  int events = run(whole, &after_cr, ev);

  /* The same bytes in two reads: a CR LF split between them is still one
   * line end, so the events come out the same whenever the cut does not
   * fall inside a line. */
  size_t cut = size ? data[0] % (size + 1) : 0;
  vt_sse_reader_start(&g_reader, &ev);
  after_cr = 0;
  Mem first = {data, cut, 0};
  int split = run(first, &after_cr, ev);
  bool at_line_end = cut == 0 || data[cut - 1] == '\r' || data[cut - 1] == '\n';
  Mem second = {data + cut, size - cut, 0};
  split += run(second, &after_cr, ev);
  if (at_line_end && split != events) __builtin_trap();
  return 0;
}
