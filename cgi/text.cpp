/* The node password header line and the bounded text copy. */
#include "cgi/cgi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/utf8.h"
#include "platform/env.h"

void vt_copy(char *dst, size_t size, const char *src) { vt_utf8_copy(dst, size, src); }

void vt_hdr_pwd(char *buf) {
  if (!buf) return;
  buf[0] = 0;
  const char *pwd = plat_getenv("BOT_PASSWORD");
  if (!pwd || !*pwd) return;
  /* Line breaks would let the password end the header early and smuggle in
   * header lines of its own. */
  char clean[256];
  size_t n = 0;
  for (const char *p = pwd; *p && n < sizeof clean - 1; p++)
    if (*p != '\r' && *p != '\n') clean[n++] = *p;
  clean[n] = 0;
  std::snprintf(buf, 300, "X-Bot-Password: %s\r\n", clean);
}
