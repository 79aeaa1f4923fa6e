/* Reading and writing senders.json; see messaging.h. */
#include <cstdlib>
#include <cstring>

#include "github/buf.h"
#include "messaging/internal.h"
#include "platform/fs.h"
#include "runtime/json.h"
#include "runtime/runtime.h"
#include "store/store.h"

void *(*vt_senders_realloc)(void *ptr, size_t size) = realloc;


/* Copies a string member into a fixed field; absent or not a string: "". */
static void take_text(yyjson_val *obj, const char *name, char *dst, size_t size) {
  yyjson_val *v = yyjson_obj_get(obj, name);
  gh_copy(dst, size, yyjson_is_str(v) ? yyjson_get_str(v) : nullptr);
}

/* Fills `e` from one array element. 0 when the element is a usable entry. */
static int entry_from(yyjson_val *obj, vt_sender *e) {
  memset(e, 0, sizeof *e);
  if (!yyjson_is_obj(obj)) return -1;
  yyjson_val *key = yyjson_obj_get(obj, "key");
  if (!yyjson_is_str(key) || yyjson_get_len(key) == 0) return -1;
  /* A cut key would name a different sender, possibly an approved one. */
  if (yyjson_get_len(key) >= sizeof e->key || strlen(yyjson_get_str(key)) != yyjson_get_len(key)) return -1;
  memcpy(e->key, yyjson_get_str(key), yyjson_get_len(key) + 1);
  take_text(obj, "label", e->label, sizeof e->label);
  take_text(obj, "code", e->code, sizeof e->code);
  yyjson_val *created = yyjson_obj_get(obj, "created");
  if (yyjson_is_sint(created)) e->created = yyjson_get_sint(created);
  else if (yyjson_is_uint(created)) e->created = (int64_t)yyjson_get_uint(created);
  e->approved = yyjson_is_true(yyjson_obj_get(obj, "approved")) ? 1 : 0;
  return 0;
}

/* Reads the file's text. 1 with the text, 0 when there is no file, -1 when a
 * file is there but cannot be read whole. */
static int read_list_text(const char *connector, char **text, size_t *len) {
  char path[VT_PATH_MAX];
  if (vt_connector_path(connector, VT_SENDERS_FILE, path, sizeof path) != 0) return 0;
  int rc = vt_read_file(path, text, len);
  if (rc == 1) return 1;
  if (rc == 0 && !plat_exists(path)) return 0;
  return -1;
}

int vt_senders_load(const char *connector, vt_sender **list, size_t *count) {
  if (!list || !count) return -1;
  *list = nullptr;
  *count = 0;
  char *raw = nullptr;
  size_t len = 0;
  int rc = read_list_text(connector, &raw, &len);
  if (rc <= 0) return rc;
  vt_heap_text text(raw);
  vt_doc_ptr doc(yyjson_read(text.get(), len, 0));
  yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
  if (!yyjson_is_arr(root)) return 0; /* not a list: starts over empty */

  vt_sender *out = nullptr;
  size_t n = 0, cap = 0;
  size_t idx, max;
  yyjson_val *el;
  yyjson_arr_foreach(root, idx, max, el) {
    vt_sender e;
    if (entry_from(el, &e) != 0) continue;
    if (n == cap) {
      size_t ncap = cap ? cap * 2 : 16;
      void *grown = vt_senders_realloc(out, ncap * sizeof *out);
      if (!grown) {
        free(out);
        return -1;
      }
      out = (vt_sender *)grown;
      cap = ncap;
    }
    out[n++] = e;
  }
  *list = out;
  *count = n;
  return 0;
}

int vt_senders_save(const char *connector, const vt_sender *list, size_t count) {
  vt_mut_doc_ptr doc(yyjson_mut_doc_new(nullptr));
  if (!doc) return -1;
  yyjson_mut_doc *d = doc.get();
  yyjson_mut_val *arr = yyjson_mut_arr(d);
  if (!arr) return -1;
  yyjson_mut_doc_set_root(d, arr);
  for (size_t i = 0; list && i < count; i++) {
    const vt_sender &e = list[i];
    yyjson_mut_val *o = yyjson_mut_arr_add_obj(d, arr);
    if (!o || !yyjson_mut_obj_add_strcpy(d, o, "key", e.key) ||
        !yyjson_mut_obj_add_strcpy(d, o, "label", e.label) ||
        !yyjson_mut_obj_add_strcpy(d, o, "code", e.code) ||
        !yyjson_mut_obj_add_sint(d, o, "created", e.created) ||
        !yyjson_mut_obj_add_bool(d, o, "approved", e.approved != 0))
      return -1;
  }
  return vt_json_file_save(connector, VT_SENDERS_FILE, d);
}

void vt_senders_free(vt_sender *list) { free(list); }
