/* The response-head parser, header lookup and body readers on arbitrary
 * bytes. The first byte picks how many bytes each refill hands out, so
 * reads split the input at every kind of place. */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "http/internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  std::unique_ptr<vt_conn> c(new vt_conn());
  c->sock = PLAT_SOCK_INVALID;
  vt_mem_source mem = {data + 1, size - 1, 0, (size_t)(data[0] % 17)};
  vt_source src = {vt_mem_refill, &mem};
  vt_response_reset(c.get());
  char err[64];
  if (vt_read_head(c.get(), &src, 0, err, sizeof err) != 0) return 0;
  if (strlen(c->response.headers) > 8190) abort();
  char value[32];
  vt_http_header(c.get(), "Content-Length", value, sizeof value);
  vt_http_header(c.get(), "Retry-After", value, sizeof value);
  char *body = nullptr;
  size_t len = 0;
  if (vt_src_read_all(c.get(), &src, &body, &len, 0) == 1) {
    if (body[len] != 0 || len > VT_BODY_LIMIT) abort();
    free(body);
  }
  return 0;
}
