/* github_list_issues; see tools.h. */
#include <cstdio>
#include <cstring>

#include "github/api.h"
#include "github/tools/args.h"
#include "github/tools/tool_frame.h"
#include "github/tools/tools.h"
#include "github/upstream.h"
#include "runtime/json.h"

/* One page of the newest issues. */
#define ISSUES_PER_PAGE 30

// Reads owner, repo and an optional state, GETs one page of the newest issues, and writes a header
// line, then one tab-separated row per issue.
int gh_tool_list_issues(const char *args, char *out, int out_size, char *err, int err_size) {
  size_t esz = gh_size(err_size);
  char owner[128], repo[128], state[16];
  if (gh_arg_str(args, "owner", owner, sizeof owner, 1, err, esz) != 1) return 1;
  if (gh_arg_str(args, "repo", repo, sizeof repo, 1, err, esz) != 1) return 1;
  // `state` holds 15 bytes: a longer value is cut and then fails the check below; an integer state
  // arrives as decimal text and fails too.
  if (gh_arg_str(args, "state", state, sizeof state, 0, err, esz) < 0) return 1;
  // A missing or empty state means open.
  if (!state[0]) snprintf(state, sizeof state, "open");
  // `state` goes into the query string without safe_name, so this exact match is its only check.
  if (strcmp(state, "open") != 0 && strcmp(state, "closed") != 0 && strcmp(state, "all") != 0)
    return gh_tool_fail(err, err_size, "state must be open, closed or all");
  if (safe_name(owner, err, esz) != 0 || safe_name(repo, err, esz) != 0) return 1;

  gh_config cfg;
  gh_config_load(&cfg);
  // Longest path: 7 + 127 + 1 + 127 + 14 + 6 + 12 + 28 = 322 bytes, within 384.
  char path[384];
  snprintf(path, sizeof path, "/repos/%s/%s/issues?state=%s&per_page=%d&sort=created&direction=desc",
           owner, repo, state, ISSUES_PER_PAGE);
  vt_doc_ptr doc(api_get_json(&cfg, path, err, esz));
  if (!doc) return 1;
  yyjson_val *root = yyjson_doc_get_root(doc.get());
  if (!yyjson_is_arr(root)) return gh_tool_fail(err, err_size, "GitHub returned a body that is not an array");

  gh_buf b;
  gh_buf_init(&b);
  gh_buf_printf(&b, "issues (%s) in %s/%s\n", state, owner, repo);
  int rows = 0;
  size_t i, n;
  yyjson_val *item;
  yyjson_arr_foreach(root, i, n, item) {
    /* GitHub lists pull requests among the issues. */
    if (yyjson_is_obj(item) && yyjson_obj_get(item, "pull_request")) continue;
    // The title is cut to 299 bytes before it is flattened.
    char title[300];
    gh_copy(title, sizeof title, jstr(item, "title"));
    gh_flatten(title, true);
    gh_buf_printf(&b, "#%lld", (long long)jint(item, "number"));
    gh_buf_printf(&b, "\t%s", title);
    /* Every field of the row is flattened like the title: a line feed in any
     * of them would start a line that reads as another issue. */
    gh_buf_putc(&b, '\t');
    gh_buf_put_flat(&b, jstr(item, "state"), true);
    gh_buf_putc(&b, '\t');
    gh_buf_put_flat(&b, jstr(item, "html_url"), true);
    gh_buf_putc(&b, '\n');
    rows++;
    // Checked after each row is written, so the text can pass 48000 bytes by up to one row; the
    // rows after it are dropped without a note.
    if (b.len > GH_ROWS_MAX_BYTES) break;
  }
  if (rows == 0) gh_buf_puts(&b, "(none)\n");
  return gh_tool_done(&b, out, out_size);
}
