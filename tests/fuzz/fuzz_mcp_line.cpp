/* One MCP request line, answered against a small tool table. */
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "mcp/mcp.h"

static int echo(const char *args, char *out, int out_size, char *, int) {
  snprintf(out, out_size, "%s", args);
  return 0;
}
static int fail(const char *args, char *, int, char *err, int err_size) {
  snprintf(err, err_size, "%s", args);
  return 1;
}
static const vt_tool TABLE[] = {
    {"echo", "d", "{\"type\":\"object\"}", echo},
    {"fail", nullptr, "not json", fail},
};
static const vt_plugin_info INFO_F = {"fuzz", nullptr, nullptr, "mcp", 1, 0, 0, nullptr, nullptr};

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  /* Answers are written; keep them out of the fuzzer's output. */
  if (!freopen("/dev/null", "wb", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string line(reinterpret_cast<const char *>(data), size);
  int responded = 0;
  vt_mcp_handle_line(&INFO_F, TABLE, 2, line.c_str(), &responded);
  return 0;
}
