/* One JSON document as one line on standard output; see runtime.h. */
#include <cstdio>
#include <cstdlib>

#include "platform/proc.h"
#include "runtime/runtime.h"

static const char SERIALIZE_FAILED[] = "{\"ok\":false,\"error\":\"serialize failed\"}\n";

void vt_print_json_doc(yyjson_mut_doc *doc) {
  yyjson_mut_val *root = doc ? yyjson_mut_doc_get_root(doc) : nullptr;
  size_t len = 0;
  char *text = root ? yyjson_mut_write(doc, 0, &len) : nullptr;
  /* Whatever stdio still holds (a CGI head) goes out first, so the line
   * follows it. */
  fflush(stdout);
  /* The line goes out whole, "\n" included, or not at all once the output
   * has failed: a reader never sees half an answer run into the next. */
  char *line = text ? (char *)realloc(text, len + 1) : nullptr;
  if (line) {
    line[len] = '\n';
    plat_stdout_write(line, len + 1);
    free(line);
  } else {
    free(text);
    plat_stdout_write(SERIALIZE_FAILED, sizeof SERIALIZE_FAILED - 1);
  }
}
