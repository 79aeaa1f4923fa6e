/* The WebSocket frame reader fed from a buffer, frame after frame until it
 * fails; every frame read is built again and must read back the same. */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "http/ws/ws.h"
#include "http/ws/ws_frame.h"
#include "mem_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Mem m = {data, size, 0};
  for (;;) {
    vt_ws_frame f;
    char err[64] = "";
    int rc = vt_ws_read_frame(mem_byte, &m, 0, &f, err, sizeof err);
    if (rc != 1) {
      if (rc != -1 || !err[0] || f.payload) __builtin_trap();
      return 0;
    }
    if (f.len > VT_WS_FRAME_MAX || f.opcode > 15) __builtin_trap();
    static const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
    size_t n = 0;
    unsigned char *built = vt_ws_build_frame(f.opcode, f.payload, f.len, mask, &n);
    if (!built) __builtin_trap();
    Mem again = {built, n, 0};
    vt_ws_frame g;
    if (vt_ws_read_frame(mem_byte, &again, 0, &g, err, sizeof err) != 1 || g.len != f.len || g.opcode != f.opcode ||
        !g.fin || again.at != n || memcmp(g.payload, f.payload, f.len) != 0)
      __builtin_trap();
    free(g.payload);
    free(built);
    free(f.payload);
  }
}
