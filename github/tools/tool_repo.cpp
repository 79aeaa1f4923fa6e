/* github_get_repo; see tools.h. */
#include <cstdio>

#include "github/api.h"
#include "github/tools/args.h"
#include "github/tools/tool_frame.h"
#include "github/tools/tools.h"
#include "github/upstream.h"
#include "runtime/json.h"

// Reads owner and repo from the JSON arguments, checks both names and GETs /repos/{owner}/{repo},
// then writes one label line per field. Every failure returns 1, with its reason already in err
// from the helper that failed.
int gh_tool_get_repo(const char *args, char *out, int out_size, char *err, int err_size) {
  size_t esz = gh_size(err_size);
  char owner[128], repo[128];
  if (gh_arg_str(args, "owner", owner, sizeof owner, 1, err, esz) != 1) return 1;
  if (gh_arg_str(args, "repo", repo, sizeof repo, 1, err, esz) != 1) return 1;
  if (safe_name(owner, err, esz) != 0 || safe_name(repo, err, esz) != 0) return 1;

  gh_config cfg;
  gh_config_load(&cfg);
  // At most 7 bytes of "/repos/", 127 characters of each name, one slash and the terminator, which
  // is 263 of the 320 bytes, so the path is never cut.
  char path[320];
  snprintf(path, sizeof path, "/repos/%s/%s", owner, repo);
  // vt_doc_ptr owns the document, so every return below frees it.
  vt_doc_ptr doc(api_get_json(&cfg, path, err, esz));
  if (!doc) return 1;
  yyjson_val *r = yyjson_doc_get_root(doc.get());

  gh_buf b;
  gh_buf_init(&b);
  gh_buf_printf(&b, "repository %s/%s\n", owner, repo);
  put_field(&b, r, "full_name", "full_name");
  put_field(&b, r, "description", "description");
  put_field(&b, r, "html_url", "html_url");
  put_field(&b, r, "default_branch", "default_branch");
  put_field(&b, r, "language", "language");
  put_field(&b, yyjson_obj_get(r, "license"), "spdx_id", "license");
  put_field(&b, r, "visibility", "visibility");
  gh_buf_printf(&b, "stars: %lld\n", (long long)jint(r, "stargazers_count"));
  gh_buf_printf(&b, "forks: %lld\n", (long long)jint(r, "forks_count"));
  gh_buf_printf(&b, "open_issues: %lld\n", (long long)jint(r, "open_issues_count"));
  // Only a JSON true prints yes; a missing or non-boolean field prints no.
  gh_buf_printf(&b, "archived: %s\n", yyjson_is_true(yyjson_obj_get(r, "archived")) ? "yes" : "no");
  gh_buf_printf(&b, "pushed_at: %s\n", jstr(r, "pushed_at"));
  return gh_tool_done(&b, out, out_size);
}
