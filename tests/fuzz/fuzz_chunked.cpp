/* The chunked decoder fed from a buffer, whole and line by line. The first
 * byte picks the refill size and the reader. A body read whole before the
 * input ran out ends with the blank line of its trailer section: nothing of
 * it may be left for the next answer. */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "http/internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  std::unique_ptr<vt_conn> c(new vt_conn());
  c->sock = PLAT_SOCK_INVALID;
  vt_mem_source mem = {data + 1, size - 1, 0, (size_t)(data[0] & 15)};
  vt_source src = {vt_mem_refill, &mem};
  vt_response_reset(c.get());
  c->response.body_mode = 2;
  if (data[0] & 0x80) {
    char line[9];
    int rc;
    while ((rc = vt_src_read_line(c.get(), &src, line, 1 + (data[0] >> 4) % sizeof line, 0)) == 1) {
      if (strlen(line) >= sizeof line) abort();
    }
    return 0;
  }
  char *body = nullptr;
  size_t len = 0;
  if (vt_src_read_all(c.get(), &src, &body, &len, 0) == 1) {
    if (len > size || body[len] != 0) abort();
    free(body);
    size_t used = mem.pos - (c->rlen - c->rpos);
    if (used < mem.len) {
      const uint8_t *in = mem.data;
      if (used == 0 || in[used - 1] != '\n') abort();
      size_t i = used - 1;
      while (i > 0 && in[i - 1] == '\r') i--;
      if (i > 0 && in[i - 1] != '\n') abort();
    }
  }
  return 0;
}
