/* The HTML shell every toolkit page starts with, and the embed rule. */
#include "cgi/cgi.h"

#include <cstdio>
#include <cstring>

#include "runtime/runtime.h"

// Only "1" is matched exactly; "true" passes in any case through vt_ieq, so "TRUE" gives 1 while
// "yes" or "0" give 0.
int vt_is_embedded(const char *query) {
  if (!query) return 0;
  char v[16];
  if (!vt_query_get(query, "embed", v, sizeof v)) return 0;
  return std::strcmp(v, "1") == 0 || vt_ieq(v, "true");
}

void vt_html_head(const char *title) {
  std::fputs("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n",
             stdout);
  std::printf("<title>%s</title>\n", title ? title : "connector");
  // The pre-paint script comes before the style sheet so the data-theme attribute is set before
  // the first paint.
  std::fputs(VT_THEME_PREPAINT_JS, stdout);
  std::fputs("<style>", stdout);
  std::fputs(VT_THEME_CSS, stdout);
  std::fputs("</style>\n</head>\n<body>\n", stdout);
}

void vt_html_handoff_script(void) { std::fputs(VT_THEME_HANDOFF_JS, stdout); }
