/* JSON files in the connector directory; see store.h. */
#include "store/store.h"

#include <cstdlib>
#include <cstring>

#include "runtime/runtime.h"

int vt_json_file_load(const char *name, const char *file, yyjson_doc **doc) {
  if (doc) *doc = nullptr;
  char path[VT_PATH_MAX];
  if (vt_connector_path(name, file, path, sizeof path) != 0) return -1;
  char *text = nullptr;
  size_t len = 0;
  if (vt_read_file(path, &text, &len) != 1) return -1;
  yyjson_doc *d = yyjson_read(text, len, 0);
  free(text);
  if (doc) *doc = d;
  else yyjson_doc_free(d);
  return d ? 0 : -1;
}

int vt_json_file_save(const char *name, const char *file, yyjson_mut_doc *doc) {
  char path[VT_PATH_MAX];
  if (vt_connector_path(name, file, path, sizeof path) != 0) return -1;
  if (!doc || !yyjson_mut_doc_get_root(doc)) return -1;
  size_t len = 0;
  char *text = yyjson_mut_write(doc, YYJSON_WRITE_PRETTY, &len);
  if (!text) return -1;
  int rc = vt_write_file(path, text, len);
  free(text);
  return rc;
}
