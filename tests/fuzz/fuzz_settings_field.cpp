/* The settings API's field reader (the JSON body only) and the embed rule.
 * The input is a body and a query separated by the first NUL byte. */
#include <cstdint>
#include <cstring>
#include <string>

#include "cgi/cgi.h"
#include "github/settings/settings_impl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string all(reinterpret_cast<const char *>(data), size);
  size_t cut = all.find('\0');
  std::string body = all.substr(0, cut);
  std::string query = cut == std::string::npos ? "" : all.substr(cut + 1);
  char dst[256];
  for (const char *name : {"token", "api_base", ""}) {
    std::memset(dst, 'x', sizeof dst);
    field(body.c_str(), name, dst);
    if (std::memchr(dst, 0, sizeof dst) == nullptr) __builtin_trap();
  }
  int e = vt_is_embedded(query.c_str());
  if (e != 0 && e != 1) __builtin_trap();
  return 0;
}
