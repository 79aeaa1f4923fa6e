/* github_create_issue; see tools.h. */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "github/api.h"
#include "github/tools/args.h"
#include "github/hint.h"
#include "github/tools/tool_frame.h"
#include "github/tools/tools.h"
#include "github/upstream.h"
#include "runtime/json.h"

/* GitHub's own limits: a longer title or body is refused whole rather than
 * cut, so an issue is never created with less than the caller wrote. */
#define ISSUE_TITLE_MAX_BYTES 1024
// Both limits are checked against the argument text before JSON escaping, so the request sent can
// be longer than these byte counts.
#define ISSUE_BODY_MAX_BYTES 65536

/* An argument text that is released on every path out of the handler. */
struct arg_text {
  // Zero-filled before any argument is read, so the destructor meets a buffer in a known state on
  // every early return.
  gh_buf b = {};
  ~arg_text() { gh_buf_free(&b); }
};

// Reads and checks every argument before loading the config, then POSTs the issue; 0 with a
// summary in `out`, or 1 with the message in `err`.
int gh_tool_create_issue(const char *args, char *out, int out_size, char *err, int err_size) {
  size_t esz = gh_size(err_size);
  char owner[128], repo[128];
  if (gh_arg_str(args, "owner", owner, sizeof owner, 1, err, esz) != 1) return 1;
  if (gh_arg_str(args, "repo", repo, sizeof repo, 1, err, esz) != 1) return 1;
  arg_text title, body;
  if (gh_arg_text(args, "title", &title.b, 1, err, esz) != 1) return 1;
  // The body is optional: 0 (missing) goes on, only -1 (not JSON, or out of memory) stops.
  if (gh_arg_text(args, "body", &body.b, 0, err, esz) < 0) return 1;
  if (title.b.len > ISSUE_TITLE_MAX_BYTES)
    return gh_tool_fail(err, err_size, "title too long (at most 1024 bytes)");
  if (body.b.len > ISSUE_BODY_MAX_BYTES)
    return gh_tool_fail(err, err_size, "body too long (at most 65536 bytes)");
  // Owner and repo go into the path unescaped, so safe_name must pass both before the path is
  // built.
  if (safe_name(owner, err, esz) != 0 || safe_name(repo, err, esz) != 0) return 1;

  gh_config cfg;
  gh_config_load(&cfg);
  // Checked before the request is built, so without a token no POST is sent.
  if (!cfg.has_token)
    return gh_tool_fail(err, err_size,
                        "no credential configured - create_issue needs a PAT; open the plugin page and save one");

  gh_buf req;
  gh_buf_init(&req);
  gh_buf_puts(&req, "{\"title\":");
  gh_json_str(&req, gh_buf_str(&title.b));
  // A missing body, or an empty string (which gh_arg_text reports as missing), leaves the "body"
  // key out.
  if (body.b.len) {
    gh_buf_puts(&req, ",\"body\":");
    gh_json_str(&req, gh_buf_str(&body.b));
  }
  gh_buf_puts(&req, "}");

  char path[320];
  // Each name holds at most 127 bytes, so the path is at most 7 + 127 + 1 + 127 + 7 = 269 bytes
  // and is never cut.
  snprintf(path, sizeof path, "/repos/%s/%s/issues", owner, repo);
  int status = 0;
  char *answer = nullptr;
  gh_answer_headers headers;
  int rc = gh_api_call_hdr(&cfg, "POST", path, gh_buf_str(&req), &status, &answer, &headers, err, esz);
  gh_buf_free(&req);
  if (rc != 0) return 1;
  // From here `answer` is freed on every return.
  vt_heap_text answer_owned(answer);
  if (status < 200 || status > 299) {
    gh_upstream_error_hint(answer, status, &headers, &cfg, path, err, esz);
    return 1;
  }

  gh_buf b;
  gh_buf_init(&b);
  vt_doc_ptr doc(yyjson_read(answer, strlen(answer), 0));
  // A 2xx answer that is not JSON still counts as success, since GitHub accepted the POST; only
  // the status is reported.
  if (!doc) {
    gh_buf_printf(&b, "created issue in %s/%s (HTTP %ld)", owner, repo, (long)status);
    return gh_tool_done(&b, out, out_size);
  }
  yyjson_val *r = yyjson_doc_get_root(doc.get());
  // The number reads 0 when the answer has none.
  gh_buf_printf(&b, "created issue #%lld in %s/%s\n", (long long)jint(r, "number"), owner, repo);
  put_field(&b, r, "html_url", "html_url");
  put_field(&b, r, "state", "state");
  return gh_tool_done(&b, out, out_size);
}
