/* The save action and the field reader it takes its inputs with. */
#include <cstdio>
#include <cstring>

#include <yyjson.h>

#include "cgi/cgi.h"
#include "github/buf.h"
#include "github/config.h"
#include "github/settings/settings_impl.h"
#include "platform/fs.h"
#include "runtime/json.h"
#include "runtime/runtime.h"
#include "store/store.h"

enum { FIELD_SIZE = 256 };
/* The longest token stored; a longer one is no GitHub credential, and cut
 * to fit it would be stored as another (perhaps with a split character). */
enum { TOKEN_MAX = FIELD_SIZE - 1 };
/* The API base is read whole, far past what the configuration holds, so the
 * validator sees the address the user sent: cut to fit first, a long host
 * could lose its end or its port and the token would go to another server. */
enum { BASE_FIELD_SIZE = 2048 };

/* 500 with `what` and where the write went, so the user can see what stands
 * in the way (rights, a full disk, a folder too deep); a path cut to fit the
 * buffer would name another place and is left out. */
static void write_failed(const char *what) {
  char dir[VT_DIR_MAX];
  int rc = vt_connector_dir(GH_CONNECTOR, dir, sizeof dir);
  size_t len = strnlen(dir, sizeof dir);
  char msg[VT_DIR_MAX + 128];
  if ((rc == 0 || rc == -1) && len > 0 && len < sizeof dir - 1)
    snprintf(msg, sizeof msg, "%s at %s" PLAT_PATH_SEP_STR "%s", what, dir, GH_CONFIG_FILE);
  else
    snprintf(msg, sizeof msg, "%s", what);
  vt_json_error(msg, 500);
}

int settings_saved(const vt_plugin_info *info, int rc, const char *what) {
  if (rc == -3) {
    vt_json_error(VT_LOCK_BUSY_MESSAGE, 503);
    return 1;
  }
  if (rc == GH_SAVE_NO_DIR || rc == GH_SAVE_UNREADABLE) {
    vt_json_error(rc == GH_SAVE_NO_DIR ? GH_NO_DIR_MESSAGE : GH_UNREADABLE_MESSAGE, 500);
    return 1;
  }
  if (rc != 0) {
    write_failed(what);
    return 1;
  }
  return api_status(info);
}

static void field_sized(const char *body, const char *name, char *dst, size_t size) {
  dst[0] = 0;
  if (!body || !*body) return;
  vt_doc_ptr doc(yyjson_read(body, std::strlen(body), 0));
  yyjson_val *root = yyjson_doc_get_root(doc.get());
  if (!yyjson_is_obj(root)) return;
  /* A string member settles the field, even an empty one; anything else
   * counts as absent. */
  yyjson_val *v = yyjson_obj_getn(root, name, std::strlen(name));
  if (yyjson_is_str(v)) vt_copy(dst, size, yyjson_get_str(v));
}

void field(const char *body, const char *name, char *dst) { field_sized(body, name, dst, FIELD_SIZE); }

/* The body's "read_only": 0 or 1 for a boolean, -1 when absent (or no JSON
 * object), -2 for a member of another type. */
static int read_only_field(const char *body) {
  if (!body || !*body) return -1;
  vt_doc_ptr doc(yyjson_read(body, std::strlen(body), 0));
  yyjson_val *root = yyjson_doc_get_root(doc.get());
  if (!yyjson_is_obj(root)) return -1;
  yyjson_val *v = yyjson_obj_get(root, "read_only");
  if (!v) return -1;
  return yyjson_is_bool(v) ? (yyjson_get_bool(v) ? 1 : 0) : -2;
}

int api_save(const vt_plugin_info *info, const char *body) {
  /* Read far past TOKEN_MAX, so that a longer token is seen to be one. */
  char token[BASE_FIELD_SIZE];
  char base[BASE_FIELD_SIZE];
  field_sized(body, "token", token, sizeof token);
  field_sized(body, "api_base", base, sizeof base);
  int read_only = read_only_field(body);
  if (read_only == -2) {
    vt_json_error("read_only must be true or false", 400);
    return 1;
  }
  int rc;
  if (token[0]) {
    if (std::strlen(token) < 8) {
      vt_json_error("that token is too short to be a GitHub credential", 400);
      return 1;
    }
    if (std::strlen(token) > TOKEN_MAX) {
      vt_json_error("that token is too long to be a GitHub credential", 400);
      return 1;
    }
    rc = gh_config_save(base[0] ? base : nullptr, token, 0, read_only);
  } else if (base[0] || read_only >= 0) {
    rc = gh_config_save(base[0] ? base : nullptr, nullptr, 0, read_only);
  } else {
    vt_json_error("nothing to save - send token and/or api_base", 400);
    return 1;
  }
  if (rc == -2) {
    vt_json_error("api base must be an http(s) URL without a query or credentials", 400);
    return 1;
  }
  return settings_saved(info, rc, "could not write the connector config");
}
