/* The error line built from a failed GitHub answer, and the hint line after
 * it. The first two bytes pick the status and the output size, the third
 * the status's last bit, the token, the request path, the API base and the
 * clock; then come up to seven NUL-terminated hint header values, in the
 * order of gh_hint_header, and the rest is the answer body. */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "github/api.h"
#include "github/hint.h"
#include "github/upstream.h"
#include "runtime/utf8.h"

static const char *const PATHS[] = {"/repos/o/r", "/search/code?q=x&per_page=10", "/user", "/repos/o/r/issues"};
static const char *const BASES[] = {"https://api.github.com", "https://ghe.example.com:8443/api/v3",
                                    "http://localhost:8080", "https://[::1]"};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  uint8_t pick = data[2];
  int status = 100 + data[0] * 2 + (pick & 1);
  size_t out_size = 1 + data[1] * 3;
  std::string rest(reinterpret_cast<const char *>(data + 3), size - 3);

  auto headers = std::make_unique<gh_answer_headers>();
  size_t pos = 0;
  for (int i = 0; i < GH_HDR_COUNT; i++) {
    size_t nul = rest.find('\0', pos);
    if (nul == std::string::npos) break;
    std::string value = rest.substr(pos, nul - pos).substr(0, GH_HINT_RAW_SIZE - 1);
    memcpy(headers->value[i], value.c_str(), value.size() + 1);
    headers->present[i] = true;
    pos = nul + 1;
  }
  std::string body = rest.substr(pos);
  gh_config cfg{};
  snprintf(cfg.api_base, sizeof cfg.api_base, "%s", BASES[(pick >> 4) & 3]);
  cfg.has_token = (pick >> 1) & 1;
  if (cfg.has_token) snprintf(cfg.token, sizeof cfg.token, "ghp_fuzz");
  const char *path = PATHS[(pick >> 2) & 3];

  char *out = static_cast<char *>(malloc(out_size));
  char *line = static_cast<char *>(malloc(out_size));
  memset(out, 'x', out_size);
  gh_upstream_error(body.c_str(), status, line, out_size);
  gh_upstream_error_hint(body.c_str(), status, headers.get(), &cfg, path, out, out_size);
  if (strnlen(out, out_size) >= out_size) abort();
  if (strncmp(out, "GitHub HTTP ", out_size - 1 < 12 ? out_size - 1 : 12) != 0) abort();
  /* The error line is the one of before; what follows is one line that
   * starts as a hint and holds no control byte, whatever the headers held. */
  size_t first = strlen(line);
  if (strncmp(out, line, first) != 0) abort();
  /* Only the program writes lines: nothing in either line would be changed
   * by flattening. */
  for (const char *part : {(const char *)line, (const char *)out}) {
    std::string copy(part);
    for (char &ch : copy)
      if (ch == '\n') ch = 'n';
    std::string flat = copy;
    if (gh_flatten_line(flat.data(), flat.size()) != copy.size() || flat != copy) abort();
  }
  const char *tail = out + first;
  if (*tail) {
    if (*tail != '\n' || !tail[1]) abort();
    tail++;
    size_t n = strlen(tail);
    if (strncmp(tail, "hint: ", n < 6 ? n : 6) != 0) abort();
    for (const char *p = tail; *p; p++)
      if ((unsigned char)*p < 0x20 || (unsigned char)*p == 0x7F) abort();
    if (!vt_utf8_valid(tail, n)) abort();
  }
  char hint[1024];
  gh_error_hint(status, headers.get(), &cfg, path, (int64_t)(pick >> 6) * 900000000, hint, sizeof hint);
  free(line);
  free(out);
  return 0;
}
