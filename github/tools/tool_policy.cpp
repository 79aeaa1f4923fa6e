/* The tools a session offers; see tool_policy.h. */
#include "github/tools/tool_policy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "github/config.h"
#include "platform/env.h"

/* The tools that change something on GitHub: the read-only switch turns
 * these off. */
static const char *const WRITING_TOOLS[] = {"github_create_issue"};

/* GITHUB_TOOLS as read at start: the listed names, or none listed (every
 * tool offered). */
static char g_enabled[GH_TOOLS_MAX][64];
static int g_enabled_count = 0;

static bool is_space(char c) { return c == ' ' || c == '\t'; }

/* Whether the table has a row named by the `len` bytes at `name`. */
static bool table_has(const vt_tool *tools, int count, const char *name, size_t len) {
  for (int i = 0; tools && i < count; i++)
    if (tools[i].name && strlen(tools[i].name) == len && memcmp(tools[i].name, name, len) == 0) return true;
  return false;
}

int gh_tool_policy_init(const vt_tool *tools, int count, char *err, size_t err_size) {
  g_enabled_count = 0;
  if (gh_read_only_env(nullptr) < 0) {
    snprintf(err, err_size, "%s must be 1, true, yes, on, 0, false, no or off, not \"%.100s\"", GH_READ_ONLY_ENV,
             plat_getenv(GH_READ_ONLY_ENV));
    return -1;
  }
  const char *list = plat_getenv(GH_TOOLS_ENV);
  if (!list) return 0;
  for (const char *p = list; *p;) {
    while (is_space(*p)) p++;
    const char *start = p;
    while (*p && *p != ',') p++;
    const char *end = p;
    while (end > start && is_space(end[-1])) end--;
    if (*p == ',') p++;
    size_t len = (size_t)(end - start);
    if (len == 0) continue; /* "a,,b" or a trailing comma names nothing more */
    if (!table_has(tools, count, start, len)) {
      snprintf(err, err_size, "%s names no tool of this server: \"%.*s\"", GH_TOOLS_ENV,
               (int)(len > 100 ? 100 : len), start);
      return -1;
    }
    /* Every name is one of the table's, so only a repeated one can find
     * the list full. */
    if (g_enabled_count < GH_TOOLS_MAX)
      snprintf(g_enabled[g_enabled_count++], sizeof g_enabled[0], "%.*s", (int)len, start);
  }
  return 0;
}

int gh_tool_gate(const char *name, char *err, int err_size) {
  for (const char *writer : WRITING_TOOLS) {
    if (strcmp(name, writer) != 0) continue;
    gh_config cfg;
    gh_config_load(&cfg);
    if (cfg.read_only) {
      snprintf(err, (size_t)err_size, "%s is turned off: this connector is read-only", name);
      return 1;
    }
  }
  if (g_enabled_count == 0) return 0;
  for (int i = 0; i < g_enabled_count; i++)
    if (strcmp(name, g_enabled[i]) == 0) return 0;
  snprintf(err, (size_t)err_size, "%s is not enabled on this server", name);
  return 1;
}
