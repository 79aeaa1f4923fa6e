/* Error texts and environment switches shared by the HTTP client. */
#include <cstdio>
#include <cstdlib>

#include "http/internal.h"
#include "platform/env.h"

void vt_errf(char *err, size_t errsz, const char *fmt, ...) {
  if (!err || errsz == 0) return;
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(err, errsz, fmt, ap);
  va_end(ap);
  if (n < 0) err[0] = 0;
}

int vt_env_set(const char *name) { return plat_getenv(name) != nullptr; }

int vt_verbose(void) { return vt_env_set("VT_VERBOSE"); }

int vt_ms_left(int64_t deadline) {
  int64_t left = deadline - vt_now_ms();
  if (left < 1) return 1;
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : (int)left;
}
