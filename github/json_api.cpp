/* The settings JSON API: password check, then one answer per action. */
#include <cstring>

#include "cgi/cgi.h"
#include "github/config.h"
#include "github/settings_impl.h"
#include "runtime/runtime.h"

int json_api(const vt_plugin_info *info, const char *query, const char *action, const char *body) {
  /* vt_main has checked already; checking here keeps the API safe whoever
   * calls it. */
  vt_require_node_auth();
  if (!action) action = "";
  if (std::strcmp(action, "status") == 0) return api_status(info);
  if (std::strcmp(action, "save") == 0) return api_save(info, query ? query : "", body);
  if (std::strcmp(action, "test") == 0) return api_test();
  if (std::strcmp(action, "tools") == 0) return api_tools();
  if (std::strcmp(action, "clear") == 0) {
    if (gh_config_save(nullptr, nullptr, 1) != 0) {
      vt_json_error("could not rewrite the connector config", 500);
      return 1;
    }
    return api_status(info);
  }
  vt_json_error("unknown action", 400);
  return 1;
}
