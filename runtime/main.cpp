/* The executable's entry point: the MCP server and the schema printer know
 * this connector's tool table; everything else is the toolkit dispatcher. */
#include "github/api.h"
#include "github/settings.h"
#include "github/warm.h"
#include "mcp/mcp.h"
#include "runtime/runtime.h"

int main(int argc, char **argv) {
  vt_ignore_sigpipe();
  vt_stdio_binary();
  /* Arguments select a mode only when a person or the platform started the
   * program, never when a web server runs it for a request. */
  if (!vt_is_cgi()) {
    if (vt_has_flag(argc, argv, "--mcp")) {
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
  return vt_main(argc, argv, &INFO, html_ui, json_api);
}
