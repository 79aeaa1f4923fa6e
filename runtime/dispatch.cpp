/* Entry dispatch; see runtime.h. */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/proc.h"
#include "runtime/runtime.h"
#include "platform/env.h"

int vt_has_flag(int argc, char **argv, const char *flag) {
  if (argc <= 1 || !argv || !flag) return 0;
  for (int i = 1; i < argc; i++)
    if (argv[i] && strcmp(argv[i], flag) == 0) return 1;
  return 0;
}

int vt_is_cgi(void) { return plat_getenv("GATEWAY_INTERFACE") != nullptr; }

void vt_stdio_binary(void) { plat_stdio_binary(); }

void vt_ignore_sigpipe(void) { plat_ignore_sigpipe(); }

/* embed=1 or embed=true (any case) marks a page shown inside the node's UI. */
static int embedded_flag(const char *query) {
  char embed[VT_EMBED_MAX];
  if (!vt_query_get(query, "embed", embed, sizeof embed)) return 0;
  return strcmp(embed, "1") == 0 || vt_ieq(embed, "true");
}

int vt_main(int argc, char **argv, const vt_plugin_info *info, vt_page_fn page, vt_api_fn api,
            const vt_mcp_modes *mcp) {
  vt_plugin_info copy = *info;
  const char *query_env = plat_getenv("QUERY_STRING");
  const char *method = plat_getenv("REQUEST_METHOD");
  vt_info_fill(&copy);
  vt_stdio_binary();

  if (plat_getenv("VT_PLUGIN_META")) return vt_meta_emit(&copy);
  /* A web server may hand parts of a query string to a CGI program as its
   * arguments; from a request they must never pick a mode. */
  if (argc > 1 && !vt_is_cgi()) {
    if (vt_has_flag(argc, argv, "--meta")) return vt_meta_emit(&copy);
    if (mcp && vt_has_flag(argc, argv, "--schema")) return mcp->schema(&copy, nullptr, 0);
    if (mcp && vt_has_flag(argc, argv, "--mcp")) return mcp->serve(&copy, nullptr, 0);
  }

  const char *query = query_env ? query_env : "";
  char action[VT_ACTION_MAX];
  vt_query_get(query_env, "action", action, sizeof action);

  if (api && (action[0] || (query_env && strstr(query_env, "format=json")) ||
              vt_ieq(method, "POST"))) {
    char *body = vt_read_body();
    vt_require_node_auth();
    int rc = api(&copy, query, action, body);
    free(body);
    return rc;
  }

  if (!page) return 0;
  const char *theme = vt_theme_from_query(query_env, "dark");
  int embedded = query_env ? embedded_flag(query_env) : 0;
  return page(&copy, query, embedded, theme);
}
