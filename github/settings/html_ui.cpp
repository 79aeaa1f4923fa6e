/* Serves the settings page, splicing the shared theme assets in at the
 * template's two markers. */
#include <cstdio>
#include <cstring>

#include "cgi/cgi.h"
#include "github/settings/settings_impl.h"
#include "runtime/runtime.h"

// Serves the settings page after the node check. It writes SETTINGS_PAGE to stdout one run at a
// time, where a run is the bytes up to the next marker. Byte 0x01 becomes the theme prepaint
// script followed by the theme CSS inside a style element, and byte 0x02 becomes the handoff
// script. The marker bytes themselves are never written, and the parameters are ignored.
int html_ui(const vt_plugin_info *info, const char *query, int embed, const char *theme) {
  (void)info;
  (void)query;
  (void)embed;
  (void)theme;
  vt_require_node_auth();
  vt_cgi_header(200, "text/html; charset=utf-8");
  const char *p = SETTINGS_PAGE;
  const char *end = SETTINGS_PAGE + SETTINGS_PAGE_LEN;
  while (p < end) {
    const char *run = p;
    while (p < end && *p != '\x01' && *p != '\x02') p++;
    std::fwrite(run, 1, (size_t)(p - run), stdout);
    if (p == end) break;
    if (*p == '\x01') {
      std::fputs(VT_THEME_PREPAINT_JS, stdout);
      std::fputs("<style>", stdout);
      std::fputs(VT_THEME_CSS, stdout);
      std::fputs("</style>", stdout);
    } else {
      std::fputs(VT_THEME_HANDOFF_JS, stdout);
    }
    p++;
  }
  std::fflush(stdout);
  return 0;
}
