/* The test action: one GET /user with the stored settings. A failed test is
 * still a 200 answer; its "ok" says how it went. */
#include <cstdlib>
#include <cstring>

#include <yyjson.h>

#include "cgi/cgi.h"
#include "github/buf.h"
#include "github/api.h"
#include "github/hint.h"
#include "github/settings/settings_impl.h"
#include "github/upstream.h"
#include "runtime/runtime.h"

// Runs the test action: it loads the stored settings, makes one GET /user through gh_api_call_hdr,
// and always answers 200 with a JSON document whose "ok" gives the outcome. One of three branches
// fills that document: a call that got no answer, an answer outside 2xx, or a success. Each branch
// writes "api_base" so the page can show which server was asked. If the document or its root could
// not be made, every branch skips its fields but the header and printing still run, and 0 is
// returned on every path.
int api_test(void) {
  gh_config cfg;
  gh_config_load(&cfg);
  yyjson_mut_doc *doc = yyjson_mut_doc_new(nullptr);
  yyjson_mut_val *root = doc ? yyjson_mut_obj(doc) : nullptr;
  if (root) yyjson_mut_doc_set_root(doc, root);

  int status = 0;
  char *body = nullptr;
  char err[512];
  gh_answer_headers headers;
  // A nonzero return means no HTTP answer came back, so only err describes the failure and status
  // is not reported. body starts as nullptr, so the free at the end still holds on this path.
  if (gh_api_call_hdr(&cfg, "GET", "/user", nullptr, &status, &body, &headers, err, sizeof err) != 0) {
    if (root) {
      yyjson_mut_obj_add_bool(doc, root, "ok", false);
      yyjson_mut_obj_add_strcpy(doc, root, "error", err);
      yyjson_mut_obj_add_strcpy(doc, root, "api_base", cfg.api_base);
    }
  } else if (status < 200 || status > 299) {
    char line[512];
    // The error text comes from GitHub's body, the answer headers and the config, capped at 512
    // bytes. The page puts "(HTTP status)" before the first line break of this text, so any hint
    // after a break stays on its own line.
    gh_upstream_error_hint(body, status, &headers, &cfg, "/user", line, sizeof line);
    if (root) {
      yyjson_mut_obj_add_bool(doc, root, "ok", false);
      yyjson_mut_obj_add_strcpy(doc, root, "error", line);
      yyjson_mut_obj_add_int(doc, root, "status", status);
      yyjson_mut_obj_add_strcpy(doc, root, "api_base", cfg.api_base);
    }
  } else if (root) {
    // user stays "" when the answer is not an object with a string "login", so a 2xx answer is
    // still reported as ok with an empty user; the page then shows "?".
    char user[128] = "";
    // A missing or non-JSON body leaves answer null; yyjson_doc_get_root and yyjson_doc_free both
    // accept null, so the type checks below simply fail.
    yyjson_doc *answer = body ? yyjson_read(body, std::strlen(body), 0) : nullptr;
    yyjson_val *obj = yyjson_doc_get_root(answer);
    if (yyjson_is_obj(obj)) {
      yyjson_val *login = yyjson_obj_get(obj, "login");
      yyjson_val *type = yyjson_obj_get(obj, "type");
      if (yyjson_is_str(login)) gh_copy(user, sizeof user, yyjson_get_str(login));
      if (yyjson_is_str(type)) yyjson_mut_obj_add_strcpy(doc, root, "user_type", yyjson_get_str(type));
    }
    yyjson_doc_free(answer);
    yyjson_mut_obj_add_bool(doc, root, "ok", true);
    yyjson_mut_obj_add_strcpy(doc, root, "user", user);
    yyjson_mut_obj_add_int(doc, root, "status", status);
    yyjson_mut_obj_add_strcpy(doc, root, "api_base", cfg.api_base);
    // This comes from the config, not from GitHub's answer: it tells whether a token was sent with
    // the call.
    yyjson_mut_obj_add_bool(doc, root, "authenticated", cfg.has_token != 0);
  }
  vt_cgi_header(200, "application/json; charset=utf-8");
  vt_print_json_doc(doc);
  yyjson_mut_doc_free(doc);
  // body is freed last; each value taken from it was copied, either by strcpy into doc or into
  // user.
  std::free(body);
  return 0;
}
