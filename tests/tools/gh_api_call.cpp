/* Test-only driver of the GitHub API call: loads the configuration as the
 * tools do and sends one request.
 *
 *   gh_api_call METHOD PATH [BODY]     PATH "-" passes no path at all
 *
 * Prints "status <n>", "body <length>" and the body bytes; or "error <text>"
 * and exits with status 1. */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "github/api.h"
#include "github/config.h"
#include "platform/proc.h"

int main(int argc, char **argv) {
  plat_stdio_binary(); /* bytes as written, also on Windows */
  if (argc < 3) {
    fprintf(stderr, "usage: gh_api_call METHOD PATH|- [BODY]\n");
    return 2;
  }
  gh_config cfg;
  gh_config_load(&cfg);
  const char *path = strcmp(argv[2], "-") == 0 ? nullptr : argv[2];
  int status = 0;
  char *body = nullptr;
  char err[512];
  if (gh_api_call(&cfg, argv[1], path, argc > 3 ? argv[3] : nullptr, &status, &body, err, sizeof err) != 0) {
    printf("error %s\n", err);
    return body == nullptr && status == 0 ? 1 : 3;
  }
  size_t len = strlen(body);
  printf("status %d\nbody %zu\n", status, len);
  fwrite(body, 1, len, stdout);
  free(body);
  return 0;
}
