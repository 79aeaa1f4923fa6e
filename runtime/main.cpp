/* The executable's entry point: the MCP server and the schema printer know
 * this connector's tool table; everything else is the toolkit dispatcher. */
#include <cstdio>

#include "github/api.h"
#include "github/settings/settings.h"
#include "github/tools/tool_policy.h"
#include "github/usage.h"
#include "github/warm.h"
#include "mcp/mcp.h"
#include "runtime/runtime.h"

int main(int argc, char **argv) {
  vt_ignore_sigpipe();
  vt_stdio_binary();
  /* Arguments select a mode only when a person or the platform started the
   * program, never when a web server runs it for a request. */
  if (!vt_is_cgi()) {
    if (vt_has_flag(argc, argv, "--help") || vt_has_flag(argc, argv, "-h")) return gh_print_usage();
    if (vt_has_flag(argc, argv, "--version") || vt_has_flag(argc, argv, "-V")) return gh_print_version();
    if (vt_has_flag(argc, argv, "--mcp")) {
      /* A switch the administrator set wrong stops the server before any
       * client can use a tool it meant to turn off. */
      char why[256];
      if (gh_tool_policy_init(TOOLS, TOOLS_COUNT, why, sizeof why) != 0) {
        fprintf(stderr, "plugin_github: %s\n", why);
        return 2;
      }
      vt_mcp_set_gate(gh_tool_gate);
      /* A session makes call after call to the same API: keep the
       * connection between them. */
      gh_api_keep_connections(1);
      /* Reads of what has not changed come back as 304s, free of rate
       * limit, and the connection is opened while the client starts up. */
      gh_api_remember_answers(1);
      vt_mcp_on_initialized(gh_warm_start);
      int rc = vt_mcp_serve(&INFO, TOOLS, TOOLS_COUNT);
      gh_api_drop_connection();
      return rc;
    }
    if (vt_has_flag(argc, argv, "--schema")) return vt_mcp_schema(&INFO, TOOLS, TOOLS_COUNT);
  }
  const vt_mcp_modes mcp = {vt_mcp_schema, vt_mcp_serve};
  return vt_main(argc, argv, &INFO, html_ui, json_api, &mcp);
}
