/* Error texts, the clock and environment switches shared by the HTTP
 * client: the bottom of its core, using nothing else of it. */
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "http/internal.h"
#include "platform/env.h"
#include "platform/proc.h"

void vt_errf(char *err, size_t errsz, const char *fmt, ...) {
  if (!err || errsz == 0) return;
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(err, errsz, fmt, ap);
  va_end(ap);
  if (n < 0) err[0] = 0;
}

int64_t vt_now_ms(void) { return plat_filetime_now() / 10000; }

int vt_strcasecmp(const char *a, const char *b) {
  const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
  const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
  for (;; x++, y++) {
    int d = tolower(*x) - tolower(*y);
    if (d != 0 || *x == 0) return d;
  }
}

int vt_env_set(const char *name) { return plat_getenv(name) != nullptr; }

int vt_verbose(void) { return vt_env_set("VT_VERBOSE"); }

int vt_ms_left(int64_t deadline) {
  int64_t left = deadline - vt_now_ms();
  if (left < 1) return 1;
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : (int)left;
}
