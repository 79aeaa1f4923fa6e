/* CGI response headers and whole JSON error answers. */
#include "cgi/cgi.h"

#include <cstdio>

#include <yyjson.h>

#include "runtime/runtime.h"

static const char *reason_text(long status) {
  switch (status) {
  case 400: return "Bad Request";
  case 401: return "Unauthorized";
  case 403: return "Forbidden";
  case 404: return "Not Found";
  case 405: return "Method Not Allowed";
  default: return "Error";
  }
}

// A status of 0 lets a caller ask for the default without naming 200; either way no Status line is
// written, only the content type and the blank line that ends the header.
void vt_cgi_header(long status, const char *content_type) {
  if (!content_type) content_type = "text/plain; charset=utf-8";
  if (status != 0 && status != 200) std::printf("Status: %ld %s\r\n", status, reason_text(status));
  std::printf("Content-Type: %s\r\n\r\n", content_type);
}

void vt_json_error(const char *message, long status) {
  yyjson_mut_doc *doc = yyjson_mut_doc_new(nullptr);
  yyjson_mut_val *root = doc ? yyjson_mut_obj(doc) : nullptr;
  // Each add runs only when the one before it succeeded, so any failed allocation leaves `built`
  // false and the root unattached.
  bool built = root && yyjson_mut_obj_add_bool(doc, root, "ok", false) &&
               yyjson_mut_obj_add_str(doc, root, "error", message ? message : "error");
  if (built) yyjson_mut_doc_set_root(doc, root);
  // The header goes out before the body whether or not the document was built, so the client still
  // receives the error status.
  vt_cgi_header(status, "application/json; charset=utf-8");
  /* A document without a root makes the writer fall back to its fixed line. */
  if (doc && !built) yyjson_mut_doc_set_root(doc, nullptr);
  vt_print_json_doc(doc);
  yyjson_mut_doc_free(doc);
}
