/* Error lines for failed GitHub answers, and the JSON GET; see upstream.h. */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "github/api.h"
#include "github/buf.h"
#include "github/hint.h"
#include "github/upstream.h"
#include "platform/proc.h"
#include "runtime/json.h"

/* Longest upstream message kept in the line. */
#define GH_UPSTREAM_MSG_MAX 512

static void line_with(char *out, size_t out_size, int status, yyjson_val *msg) {
  char text[GH_UPSTREAM_MSG_MAX] = "";
  if (yyjson_is_str(msg)) gh_copy(text, sizeof text, yyjson_get_str(msg));
  /* The message is the server's; a line break in it would let the server
   * write a line (a forged "hint:") that reads as this program's advice. */
  gh_flatten_line(text, strlen(text));
  char line[GH_UPSTREAM_MSG_MAX + 64];
  if (text[0])
    snprintf(line, sizeof line, "GitHub HTTP %ld: %s", (long)status, text);
  else
    snprintf(line, sizeof line, "GitHub HTTP %ld", (long)status);
  gh_copy(out, out_size, line);
}

int gh_upstream_error(const char *body, int status, char *out, size_t out_size) {
  vt_doc_ptr doc(body && *body ? yyjson_read(body, strlen(body), 0) : nullptr);
  yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
  if (!yyjson_is_obj(root)) {
    line_with(out, out_size, status, nullptr);
    return 0;
  }
  yyjson_val *msg = yyjson_obj_get(root, "message");
  if (yyjson_is_str(msg)) {
    line_with(out, out_size, status, msg);
    return 0;
  }
  yyjson_val *errors = yyjson_obj_get(root, "errors");
  yyjson_val *first = yyjson_is_arr(errors) ? yyjson_arr_get_first(errors) : nullptr;
  line_with(out, out_size, status, yyjson_is_obj(first) ? yyjson_obj_get(first, "message") : nullptr);
  return 0;
}

yyjson_doc *api_get_json(const gh_config *cfg, const char *path, char *err, size_t err_size) {
  int status = 0;
  char *body = nullptr;
  gh_answer_headers headers;
  if (gh_api_call_hdr(cfg, "GET", path, nullptr, &status, &body, &headers, err, err_size) != 0) return nullptr;
  if (status < 200 || status > 299) {
    gh_upstream_error_hint(body, status, &headers, cfg, path, err, err_size);
    free(body);
    return nullptr;
  }
  yyjson_doc *doc = yyjson_read(body, strlen(body), 0);
  free(body);
  if (!doc) gh_copy(err, err_size, "GitHub returned a body that is not JSON");
  return doc;
}

int gh_upstream_error_hint(const char *body, int status, const gh_answer_headers *headers, const gh_config *cfg,
                           const char *path, char *out, size_t out_size) {
  gh_upstream_error(body, status, out, out_size);
  if (!out || !out_size) return 0;
  char hint[1024];
  if (!gh_error_hint(status, headers, cfg, path, plat_unix_time(), hint, sizeof hint)) return 0;
  size_t used = strlen(out);
  /* The error line stays whole; the hint gets what room is left, but only
   * with room for its line end and first character (never a line end
   * alone). */
  if (used + 2 >= out_size) return 0;
  out[used] = '\n';
  gh_copy(out + used + 1, out_size - used - 1, hint);
  return 0;
}
