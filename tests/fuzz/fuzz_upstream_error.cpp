/* The error line built from a failed GitHub answer. The first two bytes pick
 * the status and the output size, the rest is the answer body. */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "github/api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  int status = 100 + data[0] * 2;
  size_t out_size = 1 + data[1] * 3;
  std::string body(reinterpret_cast<const char *>(data + 2), size - 2);
  char *out = static_cast<char *>(malloc(out_size));
  memset(out, 'x', out_size);
  gh_upstream_error(body.c_str(), status, out, out_size);
  if (strnlen(out, out_size) >= out_size) abort();
  if (strncmp(out, "GitHub HTTP ", out_size - 1 < 12 ? out_size - 1 : 12) != 0) abort();
  free(out);
  return 0;
}
