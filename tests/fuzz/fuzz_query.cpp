/* The query-string decoder, the theme choice and the embed flag. First byte
 * picks the output size so short buffers are exercised too. */
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  size_t out_size = data[0] % 40;
  std::string query(reinterpret_cast<const char *>(data + 1), size - 1);
  char out[40];
  for (const char *name : {"action", "a", "", "pwd", "theme"}) {
    int rc = vt_query_get(query.c_str(), name, out_size ? out : nullptr, out_size);
    if (rc == 1 && strlen(out) >= out_size) __builtin_trap();
    vt_query_or(query.c_str(), name, out, out_size, "fallback");
  }
  const char *t = vt_theme_from_query(query.c_str(), query.c_str());
  if (strcmp(t, "light") != 0 && strcmp(t, "dark") != 0) __builtin_trap();
  return 0;
}
