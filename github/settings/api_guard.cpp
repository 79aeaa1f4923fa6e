/* Which requests may change the stored settings; see settings_impl.h. */
#include <cstdlib>
#include <cstring>

#include "github/settings/settings_impl.h"
#include "runtime/runtime.h"
#include "platform/env.h"

/* The type the page's own script sends. A page of another site can send a
 * form's types (text/plain, urlencoded, multipart) without asking, but not
 * this one: the browser first asks the server, which never agrees. */
static const char JSON_TYPE[] = "application/json";

static bool starts_with_ignoring_case(const char *text, const char *prefix) {
  for (; *prefix; text++, prefix++) {
    char a = *text, b = *prefix;
    if (a >= 'A' && a <= 'Z') a = (char)(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

bool settings_change_allowed(void) {
  /* A link, an image or a redirect sends a GET; only a POST changes. */
  if (!vt_ieq(plat_getenv("REQUEST_METHOD"), "POST")) return false;
  const char *type = plat_getenv("CONTENT_TYPE");
  if (type && !starts_with_ignoring_case(type, JSON_TYPE)) return false;
  /* Where the browser says who sent the request, only the page itself (or
   * the user typing the address) may change anything. */
  const char *site = plat_getenv("HTTP_SEC_FETCH_SITE");
  if (site && std::strcmp(site, "same-origin") != 0 && std::strcmp(site, "none") != 0) return false;
  return true;
}
