/* The status document: what is stored, whose token it is, where it lives. */
#include <cstdlib>
#include <cstring>

#include <yyjson.h>

#include "cgi/cgi.h"
#include "github/buf.h"
#include "github/api.h"
#include "github/settings/settings_impl.h"
#include "http/http.h"
#include "http/trust/trust.h"
#include "runtime/runtime.h"
#include "store/store.h"

/* The owner's login of the configured token, or "" when GitHub does not
 * name one. Every failure here is silent: the page then offers a test. */
static void token_owner(const gh_config *cfg, char *login, size_t size) {
  login[0] = 0;
  int status = 0;
  char *body = nullptr;
  char err[256];
  if (gh_api_call(cfg, "GET", "/user", nullptr, &status, &body, err, sizeof err) == 0 &&
      status >= 200 && status <= 299 && body) {
    yyjson_doc *doc = yyjson_read(body, std::strlen(body), 0);
    yyjson_val *root = yyjson_doc_get_root(doc);
    if (yyjson_is_obj(root)) {
      yyjson_val *v = yyjson_obj_get(root, "login");
      if (yyjson_is_str(v)) gh_copy(login, size, yyjson_get_str(v));
    }
    yyjson_doc_free(doc);
  }
  std::free(body);
}

int api_status(const vt_plugin_info *info) {
  gh_config cfg;
  gh_config_load(&cfg);
  yyjson_mut_doc *doc = yyjson_mut_doc_new(nullptr);
  yyjson_mut_val *root = doc ? yyjson_mut_obj(doc) : nullptr;
  if (root) {
    yyjson_mut_doc_set_root(doc, root);
    yyjson_mut_obj_add_bool(doc, root, "ok", true);
    if (info && info->id) yyjson_mut_obj_add_strcpy(doc, root, "id", info->id);
    if (info && info->version) yyjson_mut_obj_add_strcpy(doc, root, "version", info->version);
    yyjson_mut_obj_add_strcpy(doc, root, "api_base", cfg.api_base);
    yyjson_mut_obj_add_bool(doc, root, "has_token", cfg.has_token != 0);
    if (cfg.has_token) {
      char login[128];
      token_owner(&cfg, login, sizeof login);
      if (login[0]) yyjson_mut_obj_add_strcpy(doc, root, "user", login);
    }
    char dir[896];
    if (vt_connector_dir(info ? info->id : nullptr, dir, sizeof dir) == 0)
      yyjson_mut_obj_add_strcpy(doc, root, "connector_dir", dir);
    yyjson_mut_obj_add_bool(doc, root, "tls_insecure_env", vt_tls_insecure() != 0);
    /* The effective switch, then what decides it: the page shows the stored
     * choice and says when the environment overrides it. */
    yyjson_mut_obj_add_bool(doc, root, "read_only", cfg.read_only != 0);
    yyjson_mut_obj_add_bool(doc, root, "read_only_env", cfg.read_only_env != 0);
    yyjson_mut_obj_add_bool(doc, root, "read_only_stored", cfg.read_only_stored != 0);
  }
  vt_cgi_header(200, "application/json; charset=utf-8");
  vt_print_json_doc(doc);
  yyjson_mut_doc_free(doc);
  return 0;
}
