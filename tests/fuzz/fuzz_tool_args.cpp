/* The tool-argument readers and the name check on arbitrary argument text. */
#include <cstdint>
#include <cstring>
#include <string>

#include "github/tools/args.h"

// Each of the four names goes through every reader, whatever the earlier readers returned, so a
// missing name or a value of the wrong kind reaches all three readers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string args(reinterpret_cast<const char *>(data), size);
  char value[128], err[512];
  int64_t n = 0;
  for (const char *name : {"owner", "repo", "number", "state"}) {
    int rc = gh_arg_str(args.c_str(), name, value, sizeof value, 1, err, sizeof err);
    // The name check runs only on a value the string reader stored.
    if (rc == 1) safe_name(value, err, sizeof err);
    gh_arg_int(args.c_str(), name, &n, 0, err, sizeof err);
    gh_buf text;
    gh_buf_init(&text);
    gh_arg_text(args.c_str(), name, &text, 1, err, sizeof err);
    gh_buf_free(&text);
  }
  // A 3-byte value buffer and a 7-byte error buffer force both outputs to be cut short.
  gh_arg_str(args.c_str(), "owner", value, 3, 1, err, 7);
  return 0;
}
