/* github_get_pull_request; see tools.h. */
#include <cstdint>
#include <cstdio>

#include "github/api.h"
#include "github/tools/args.h"
#include "github/tools/tool_frame.h"
#include "github/tools/tools.h"
#include "github/upstream.h"
#include "runtime/json.h"

/* Pull request numbers are positive 32-bit integers on GitHub; a number past
 * that is refused, never wrapped onto another pull request. */
#define PULL_NUMBER_MAX INT32_MAX

// Reads owner, repo and number, checks them, GETs /repos/OWNER/REPO/pulls/N and renders the answer
// as "label: value" lines.
int gh_tool_get_pull_request(const char *args, char *out, int out_size, char *err, int err_size) {
  size_t esz = gh_size(err_size);
  char owner[128], repo[128];
  int64_t number = 0;
  if (gh_arg_str(args, "owner", owner, sizeof owner, 1, err, esz) != 1) return 1;
  if (gh_arg_str(args, "repo", repo, sizeof repo, 1, err, esz) != 1) return 1;
  // A JSON integer or a numeric string ("12") is accepted; a value past int64 stands at INT64_MAX
  // and is refused below.
  if (gh_arg_int(args, "number", &number, 1, err, esz) != 1) return 1;
  // For example 4294967297 would turn into 1 if cast to 32 bits; here it is refused. The bound
  // also keeps the later (long) cast exact where long is 32 bits.
  if (number < 1 || number > PULL_NUMBER_MAX)
    return gh_tool_fail(err, err_size, "number must be a positive integer");
  if (safe_name(owner, err, esz) != 0 || safe_name(repo, err, esz) != 0) return 1;

  gh_config cfg;
  gh_config_load(&cfg);
  char path[320];
  snprintf(path, sizeof path, "/repos/%s/%s/pulls/%ld", owner, repo, (long)number);
  vt_doc_ptr doc(api_get_json(&cfg, path, err, esz));
  if (!doc) return 1;
  // The root is not checked to be an object: with another answer, put_field and jint find no
  // member and only the fixed lines appear, with "no" and 0.
  yyjson_val *r = yyjson_doc_get_root(doc.get());

  gh_buf b;
  gh_buf_init(&b);
  gh_buf_printf(&b, "pull request #%ld in %s/%s\n", (long)number, owner, repo);
  put_field(&b, r, "title", "title");
  put_field(&b, r, "state", "state");
  put_field(&b, r, "html_url", "html_url");
  // A missing user, head or base gives NULL, and put_field then writes nothing.
  put_field(&b, yyjson_obj_get(r, "user"), "login", "author");
  put_field(&b, yyjson_obj_get(r, "head"), "label", "head");
  put_field(&b, yyjson_obj_get(r, "base"), "label", "base");
  gh_buf_printf(&b, "draft: %s\n", yyjson_is_true(yyjson_obj_get(r, "draft")) ? "yes" : "no");
  yyjson_val *merged_at = yyjson_obj_get(r, "merged_at");
  // Merged is judged by a non-null merged_at, not by a "merged" member.
  gh_buf_printf(&b, "merged: %s\n", merged_at && !yyjson_is_null(merged_at) ? "yes" : "no");
  gh_buf_printf(&b, "commits: %lld  comments: %lld  additions: %lld  deletions: %lld\n",
                (long long)jint(r, "commits"), (long long)jint(r, "comments"), (long long)jint(r, "additions"),
                (long long)jint(r, "deletions"));
  // Printed only when merged_at is a string, so it follows "merged: yes".
  put_field(&b, r, "merged_at", "merged_at");
  put_field(&b, r, "created_at", "created_at");
  return gh_tool_done(&b, out, out_size);
}
