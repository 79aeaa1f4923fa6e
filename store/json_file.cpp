/* JSON files in the connector directory; see store.h. */
#include "store/store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fs.h"
#include "runtime/json.h"
#include "runtime/runtime.h"

int vt_json_file_read(const char *name, const char *file, yyjson_doc **doc, char *err, size_t err_size) {
  if (doc) *doc = nullptr;
  if (!err || !err_size) {
    err = nullptr;
    err_size = 0;
  } else {
    err[0] = 0;
  }
  if (!file) file = "";
  char path[VT_PATH_MAX];
  if (vt_connector_path(name, file, path, sizeof path) != 0) {
    if (err) snprintf(err, err_size, "%s: no connector directory", file);
    return -2;
  }
  char *raw = nullptr;
  size_t len = 0;
  int rc = vt_read_file_bytes(path, &raw, &len);
  if (rc == 0 && !plat_exists(path)) return 0;
  if (rc != 1) {
    if (err) snprintf(err, err_size, "%s: cannot be read whole", file);
    return -1;
  }
  vt_heap_text text(raw);
  const char *p = raw;
  /* A byte-order mark says nothing JSON needs, but Windows editors write
   * one; refused, it would cost the user every stored setting. */
  if (len >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
    p += 3;
    len -= 3;
  }
  /* What follows a NUL byte is part of the file too: parsed up to it, a
   * damaged file could pass for a whole one. */
  if (const char *nul = (const char *)memchr(p, 0, len)) {
    if (err) snprintf(err, err_size, "%s: NUL byte at byte %zu", file, (size_t)(nul - raw));
    return -1;
  }
  yyjson_read_err re;
  yyjson_doc *d = yyjson_read_opts((char *)p, len, 0, nullptr, &re);
  if (!d) {
    if (err) snprintf(err, err_size, "%s: %s at byte %zu", file, re.msg ? re.msg : "not JSON", re.pos + (size_t)(p - raw));
    return -1;
  }
  if (doc) *doc = d;
  else yyjson_doc_free(d);
  return 1;
}

int vt_json_file_load(const char *name, const char *file, yyjson_doc **doc) {
  return vt_json_file_read(name, file, doc, nullptr, 0) == 1 ? 0 : -1;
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
