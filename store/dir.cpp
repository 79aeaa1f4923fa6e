/* The connector directory and paths in it; see store.h. */
#include "store/store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fs.h"
#include "runtime/runtime.h"
#include "platform/env.h"

#define SEP PLAT_PATH_SEP_STR

static const char *env_nonempty(const char *name) {
  const char *v = plat_getenv(name);
  return (v && *v) ? v : nullptr;
}

/* "/" everywhere; where the platform's own separator differs (a backslash),
 * that one too. */
static bool is_sep(char c) { return c == '/' || c == PLAT_PATH_SEP; }

int vt_mkdir_p(const char *path) {
  char work[VT_PATH_MAX];
  int len = snprintf(work, sizeof work, "%s", path ? path : "");
  if (len <= 0 || (size_t)len >= sizeof work) return -1; /* never create a cut name */
  size_t n = (size_t)len;
  if (is_sep(work[n - 1])) work[--n] = 0;
  if (n == 0) return -1;
  for (size_t i = 1; i < n; i++) {
    if (!is_sep(work[i])) continue;
    char sep = work[i];
    work[i] = 0;
    /* Already there, or a prefix that cannot be a directory of ours: the
     * final test below decides. */
    plat_mkdir(work);
    work[i] = sep;
  }
  plat_mkdir(work);
  return plat_is_dir(work) ? 0 : -1;
}

int vt_connector_dir(const char *name, char *buf, size_t size) {
  if (!buf || size == 0) return -1;
  if (!name || !*name) name = "connector";
  const char *v;
  int n;
  /* Windows reads no HOME and no folder from the drive's root: its own
   * per-user folders come after the variable. */
  if ((v = env_nonempty("VT_CONNECTOR_DIR")))
    n = snprintf(buf, size, "%s", v);
  else if (!PLAT_ROOT_IS_SHARED && plat_is_dir("/workspace"))
    n = snprintf(buf, size, "/workspace/.vantaro/connectors/%s", name);
  else if ((v = env_nonempty("LOCALAPPDATA")))
    n = snprintf(buf, size, "%s" SEP "vantaro" SEP "connectors" SEP "%s", v, name);
  else {
    const char *home = PLAT_ROOT_IS_SHARED ? nullptr : env_nonempty("HOME");
    if (!home) home = env_nonempty("USERPROFILE");
    if (!home) {
      /* The working folder is the user's own on a command line, but a web
       * server's tree under CGI. */
      if (vt_is_cgi()) {
        buf[0] = 0;
        return VT_DIR_REFUSED;
      }
      home = ".";
    }
    n = snprintf(buf, size, "%s" SEP ".vantaro" SEP "connectors" SEP "%s", home, name);
  }
  /* A cut path names some other directory: better no settings than
   * settings in the wrong place. */
  if (n < 0 || (size_t)n >= size) return -1;
  if (plat_is_dir(buf)) return 0;
  return vt_mkdir_p(buf);
}

int vt_connector_path(const char *name, const char *file, char *buf, size_t size) {
  char dir[VT_DIR_MAX];
  int rc = vt_connector_dir(name, dir, sizeof dir);
  if (rc != 0) return rc;
  if (!buf || size == 0) return -1;
  int n = snprintf(buf, size, "%s" PLAT_PATH_SEP_STR "%s", dir, file ? file : "");
  return (n >= 0 && (size_t)n < size) ? 0 : -1;
}
