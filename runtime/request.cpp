/* Request body and node password; see runtime.h. */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/runtime.h"
#include "platform/env.h"

char *vt_read_body(void) {
  const char *file = plat_getenv("POST_BODY_FILE");
  if (file && *file) {
    char *text = nullptr;
    return vt_read_file(file, &text, nullptr) == 1 ? text : nullptr;
  }
  const char *cl = plat_getenv("CONTENT_LENGTH");
  if (!cl) return nullptr;
  long n = strtol(cl, nullptr, 10);
  if (n <= 0) return nullptr;
  if (n > VT_BODY_STDIN_MAX) n = VT_BODY_STDIN_MAX;
  char *buf = (char *)malloc((size_t)n + 1);
  if (!buf) return nullptr;
  size_t got = fread(buf, 1, (size_t)n, stdin);
  buf[got] = 0;
  return buf;
}

const char *vt_node_password(void) {
  const char *pw = plat_getenv("BOT_PASSWORD");
  return (pw && *pw) ? pw : nullptr;
}

/* Equal texts, in time that depends only on the candidate's length: no early
 * exit at the first differing byte, so response timing tells an attacker
 * nothing about how much of a guess was right. */
static int same_secret(const char *candidate, const char *secret) {
  size_t n = strlen(candidate), m = strlen(secret);
  unsigned char diff = (unsigned char)(n != m);
  for (size_t i = 0; i < n; i++) diff |= (unsigned char)(candidate[i] ^ secret[i % (m ? m : 1)]);
  return diff == 0 && n == m;
}

static const char UNAUTHORIZED[] =
    "Status: 401 Unauthorized\r\nContent-Type: application/json; charset=utf-8\r\n\r\n"
    "{\"ok\":false,\"error\":\"invalid node password\"}\n";

void vt_require_node_auth(void) {
  const char *pw = vt_node_password();
  if (!pw) return;
  const char *hdr = plat_getenv("HTTP_X_BOT_PASSWORD");
  if (hdr && same_secret(hdr, pw)) return;
  const char *auth = plat_getenv("HTTP_AUTHORIZATION");
  if (auth) {
    while (*auth == ' ') auth++;
    if (strncmp(auth, "Bearer ", 7) == 0) {
      auth += 7;
      while (*auth == ' ') auth++;
    }
    if (same_secret(auth, pw)) return;
  }
  char given[256];
  if (vt_query_get(plat_getenv("QUERY_STRING"), "pwd", given, sizeof given) && same_secret(given, pw))
    return;
  fwrite(UNAUTHORIZED, 1, sizeof UNAUTHORIZED - 1, stdout);
  fflush(stdout);
  exit(0);
}
