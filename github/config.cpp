/* The connector configuration; see config.h. */
#include "github/config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "github/buf.h"
#include "http/http.h"
#include "platform/proc.h"
#include "runtime/json.h"
#include "store/store.h"
#include "platform/env.h"

/* Whether the path written after the host of an http(s) URL (up to its
 * fragment) holds only bytes a request line can carry. */
static bool path_is_clean(const char *text) {
  const char *p = strstr(text, "://") + 3;
  while (*p && (unsigned char)*p > 0x20 && *p != '#' && *p != '/' && *p != '?') p++;
  if (*p != '/') return true; /* no path; what follows is ignored as before */
  for (; *p && *p != '#'; p++)
    if ((unsigned char)*p <= 0x20 || (unsigned char)*p == 0x7f) return false;
  return true;
}

int gh_api_base_valid(const char *text, char *out, size_t out_size, char *err, size_t err_size) {
  if (!text || !*text) {
    if (out && out_size) gh_copy(out, out_size, GH_DEFAULT_API_BASE);
    return 0;
  }
  vt_url u;
  if (vt_url_parse(text, &u, err && err_size ? err : nullptr, err && err_size ? err_size : 0) != 0)
    return -1;
  if (strncmp(text, "https://", 8) != 0 && strncmp(text, "http://", 7) != 0) {
    if (err && err_size) gh_copy(err, err_size, "api base must be http(s)");
    return -1;
  }
  if (strchr(u.path, '?')) {
    if (err && err_size) gh_copy(err, err_size, "api base must not carry a query");
    return -1;
  }
  /* An Enterprise server serves its API under a path on its host, so the
   * path stays. The parser ends a path at a space; a path with one, or with
   * a control byte, would be kept in part or break the request line, so it
   * is refused whole. */
  if (!path_is_clean(text)) {
    if (err && err_size) gh_copy(err, err_size, "api base path contains forbidden characters");
    return -1;
  }
  size_t path_len = strlen(u.path);
  while (path_len > 0 && u.path[path_len - 1] == '/') path_len--;
  int default_port = u.tls ? 443 : 80;
  char work[300];
  int n;
  if (u.port <= 0 || u.port == default_port)
    n = snprintf(work, sizeof work, "%s://%s%.*s", u.scheme, u.host, (int)path_len, u.path);
  else
    n = snprintf(work, sizeof work, "%s://%s:%d%.*s", u.scheme, u.host, u.port, (int)path_len, u.path);
  /* A base cut to fit the configuration would name another host, port or
   * path, and the token would go there. */
  if (n < 0 || (size_t)n >= sizeof(gh_config{}.api_base)) {
    if (err && err_size) gh_copy(err, err_size, "api base too long");
    return -1;
  }
  if (out && out_size) gh_copy(out, out_size, work);
  return 0;
}

static const char *env_nonempty(const char *name) {
  const char *v = plat_getenv(name);
  return (v && *v) ? v : nullptr;
}

/* The root object of config.json, or NULL (no file, not JSON, not an
 * object). `read` (may be NULL) gets vt_json_file_read's result. */
static vt_doc_ptr load_stored(yyjson_val **root, int *read = nullptr) {
  yyjson_doc *doc = nullptr;
  *root = nullptr;
  int rc = vt_json_file_read(GH_CONNECTOR, GH_CONFIG_FILE, &doc, nullptr, 0);
  if (read) *read = rc;
  if (rc != 1) return nullptr;
  vt_doc_ptr owned(doc);
  yyjson_val *r = yyjson_doc_get_root(doc);
  if (!yyjson_is_obj(r)) return nullptr;
  *root = r;
  return owned;
}

/* Whether `text` is `word` in any letter case. */
static bool word_is(const char *text, const char *word) {
  for (; *word; text++, word++) {
    char c = *text;
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (c != *word) return false;
  }
  return *text == 0;
}

int gh_read_only_env(int *on) {
  const char *v = plat_getenv(GH_READ_ONLY_ENV);
  if (!v || !*v) return 0;
  static const char *const ON[] = {"1", "true", "yes", "on"};
  static const char *const OFF[] = {"0", "false", "no", "off"};
  for (int i = 0; i < 4; i++) {
    if (word_is(v, ON[i])) {
      if (on) *on = 1;
      return 1;
    }
    if (word_is(v, OFF[i])) {
      if (on) *on = 0;
      return 1;
    }
  }
  return -1;
}

int gh_config_load(gh_config *cfg) {
  if (!cfg) return 0;
  gh_copy(cfg->api_base, sizeof cfg->api_base, GH_DEFAULT_API_BASE);
  cfg->token[0] = 0;
  cfg->has_token = 0;
  cfg->read_only = 0;
  cfg->read_only_env = 0;
  cfg->read_only_stored = 0;

  yyjson_val *root;
  vt_doc_ptr doc = load_stored(&root);
  if (root) {
    yyjson_val *base = yyjson_obj_get(root, "api_base");
    char norm[256], err[128];
    if (yyjson_is_str(base) && yyjson_get_len(base) > 0 &&
        gh_api_base_valid(yyjson_get_str(base), norm, sizeof norm, err, sizeof err) == 0)
      gh_copy(cfg->api_base, sizeof cfg->api_base, norm);
    yyjson_val *token = yyjson_obj_get(root, "token");
    if (yyjson_is_str(token) && yyjson_get_len(token) > 0)
      gh_copy(cfg->token, sizeof cfg->token, yyjson_get_str(token));
    cfg->read_only_stored = yyjson_is_true(yyjson_obj_get(root, "read_only")) ? 1 : 0;
  }
  cfg->has_token = cfg->token[0] ? 1 : 0;
  cfg->read_only = cfg->read_only_stored;
  int env_on = 1;
  int env = gh_read_only_env(&env_on);
  if (env != 0) {
    cfg->read_only_env = 1;
    cfg->read_only = env_on;
  }

  const char *env_base = env_nonempty("GITHUB_API_BASE");
  char norm[256], err[128];
  if (env_base && gh_api_base_valid(env_base, norm, sizeof norm, err, sizeof err) == 0)
    gh_copy(cfg->api_base, sizeof cfg->api_base, norm);
  const char *env_token = env_nonempty("GITHUB_TOKEN");
  if (env_token) {
    gh_copy(cfg->token, sizeof cfg->token, env_token);
    cfg->has_token = 1;
  }
  return 0;
}

int gh_config_save(const char *api_base, const char *token, int clear, int read_only) {
  /* A refused base needs no lock and must not wait for one. */
  if (api_base && *api_base && gh_api_base_valid(api_base, nullptr, 0, nullptr, 0) != 0) return -2;
  char dir[VT_DIR_MAX];
  if (vt_connector_dir(GH_CONNECTOR, dir, sizeof dir) == VT_DIR_REFUSED) return GH_SAVE_NO_DIR;
  /* Held from the read to the rename: another save between the two would
   * otherwise be overwritten with what this one read. */
  vt_file_lock lock;
  int locked = lock.acquire(GH_CONNECTOR, GH_CONFIG_FILE);
  if (locked == -2) return -3;
  if (locked != 0) return -1;
  char stored_base[256] = "";
  char stored_token[256] = "";
  int stored_read_only = -1; /* -1: never set, so not written */
  {
    yyjson_val *root;
    int read;
    vt_doc_ptr doc = load_stored(&root, &read);
    /* A file that is there but does not parse still holds what the user
     * stored; a save over it would keep nothing of that. */
    if (read == -1) return GH_SAVE_UNREADABLE;
    if (root) {
      yyjson_val *t = yyjson_obj_get(root, "token");
      if (yyjson_is_str(t)) gh_copy(stored_token, sizeof stored_token, yyjson_get_str(t));
      yyjson_val *b = yyjson_obj_get(root, "api_base");
      if (yyjson_is_str(b)) gh_copy(stored_base, sizeof stored_base, yyjson_get_str(b));
      yyjson_val *r = yyjson_obj_get(root, "read_only");
      if (yyjson_is_bool(r)) stored_read_only = yyjson_get_bool(r) ? 1 : 0;
    }
  }
  if (!stored_base[0]) gh_copy(stored_base, sizeof stored_base, GH_DEFAULT_API_BASE);

  if (api_base && *api_base) {
    char norm[256], err[160];
    if (gh_api_base_valid(api_base, norm, sizeof norm, err, sizeof err) != 0) return -2;
    gh_copy(stored_base, sizeof stored_base, norm);
  }
  if (token && *token) gh_copy(stored_token, sizeof stored_token, token);
  if (clear) stored_token[0] = 0;
  if (read_only == 0 || read_only == 1) stored_read_only = read_only;

  char updated[32] = "";
  struct tm tm;
  if (plat_gmtime(plat_unix_time(), &tm) == 0) strftime(updated, sizeof updated, "%Y-%m-%dT%H:%M:%SZ", &tm);

  vt_mut_doc_ptr doc(yyjson_mut_doc_new(nullptr));
  if (!doc) return -1;
  yyjson_mut_doc *d = doc.get();
  yyjson_mut_val *root = yyjson_mut_obj(d);
  if (!root) return -1;
  yyjson_mut_doc_set_root(d, root);
  if (!yyjson_mut_obj_add_strcpy(d, root, "api_base", stored_base) ||
      !yyjson_mut_obj_add_strcpy(d, root, "token", stored_token) ||
      (stored_read_only >= 0 && !yyjson_mut_obj_add_bool(d, root, "read_only", stored_read_only == 1)) ||
      !yyjson_mut_obj_add_strcpy(d, root, "updated_utc", updated))
    return -1;
  return vt_json_file_save(GH_CONNECTOR, GH_CONFIG_FILE, d) == 0 ? 0 : -1;
}
