/* Whether a request target fits the URL parser; see api.h. */
#include <cstring>

#include "github/api.h"
#include "http/http.h"

int gh_api_target_fits(const gh_config *cfg, const char *path) {
  /* The target is whatever path the base carries, then `path`: the same join
   * the call makes. */
  const char *host = strstr(cfg->api_base, "://");
  host = host ? host + 3 : cfg->api_base;
  size_t base_path = strlen(host + strcspn(host, "/"));
  return base_path + strlen(path ? path : "") <= sizeof(vt_url::path) - 1 ? 1 : 0;
}
