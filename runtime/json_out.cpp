/* One JSON document as one line on standard output; see runtime.h. */
#include <cstdio>
#include <cstdlib>

#include "runtime/runtime.h"

static const char SERIALIZE_FAILED[] = "{\"ok\":false,\"error\":\"serialize failed\"}\n";

void vt_print_json_doc(yyjson_mut_doc *doc) {
  yyjson_mut_val *root = doc ? yyjson_mut_doc_get_root(doc) : nullptr;
  size_t len = 0;
  char *text = root ? yyjson_mut_write(doc, 0, &len) : nullptr;
  /* The line goes out in one write: room for the "\n" is made in the same
   * block so a reader never sees half an answer. */
  char *line = text ? (char *)realloc(text, len + 1) : nullptr;
  if (line) {
    line[len] = '\n';
    fwrite(line, 1, len + 1, stdout);
    free(line);
  } else {
    free(text);
    fwrite(SERIALIZE_FAILED, 1, sizeof SERIALIZE_FAILED - 1, stdout);
  }
  fflush(stdout);
}
