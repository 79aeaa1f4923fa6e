/* The settings JSON API: password check, then one answer per action. */
#include <cstring>

#include "cgi/cgi.h"
#include "github/config.h"
#include "github/settings/settings_impl.h"
#include "runtime/runtime.h"

int json_api(const vt_plugin_info *info, const char *query, const char *action, const char *body) {
  /* vt_main has checked already; checking here keeps the API safe whoever
   * calls it. */
  vt_require_node_auth();
  (void)query; /* every field comes from the body */
  if (!action) action = "";
  bool save = std::strcmp(action, "save") == 0, clear = std::strcmp(action, "clear") == 0;
  /* Any page the user's browser opens can send requests here; the stored
   * token would follow a base such a request sets. */
  if ((save || clear) && !settings_change_allowed()) {
    vt_json_error(SETTINGS_CHANGE_REFUSED, 403);
    return 1;
  }
  if (std::strcmp(action, "status") == 0) return api_status(info);
  if (save) return api_save(info, body);
  if (std::strcmp(action, "test") == 0) return api_test();
  if (std::strcmp(action, "tools") == 0) return api_tools();
  if (clear) {
    return settings_saved(info, gh_config_save(nullptr, nullptr, 1, -1), "could not rewrite the connector config");
  }
  vt_json_error("unknown action", 400);
  return 1;
}
