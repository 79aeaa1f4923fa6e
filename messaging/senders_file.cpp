/* Reading and writing senders.json; see messaging.h. */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "github/buf.h"
#include "messaging/internal.h"
#include "runtime/json.h"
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

int vt_senders_read(const char *connector, vt_sender **list, size_t *count, char *why, size_t why_size) {
  if (why && why_size) why[0] = 0;
  if (!list || !count) return -1;
  *list = nullptr;
  *count = 0;
  yyjson_doc *raw = nullptr;
  int rc = vt_json_file_read(connector, VT_SENDERS_FILE, &raw, why, why_size);
  /* A list that is there but cannot be read may hold approved senders:
   * taken as empty, the next save would drop every one of them. */
  if (rc == -1) return -1;
  vt_doc_ptr doc(raw);
  yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
  if (!yyjson_is_arr(root)) return 0; /* none, or not a list: starts over empty */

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
        if (why && why_size) gh_copy(why, why_size, "out of memory");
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

int vt_senders_load(const char *connector, vt_sender **list, size_t *count) {
  return vt_senders_read(connector, list, count, nullptr, 0);
}

/* The keys an entry is written with, in their order. */
static const char *const KNOWN_KEYS[] = {"key", "label", "code", "created", "approved"};

static bool known_key(yyjson_val *name) {
  for (const char *k : KNOWN_KEYS)
    if (yyjson_equals_str(name, k)) return true;
  return false;
}

/* Appends `e` to `arr`: the known keys in order, then every other member
 * of `was`, the entry's object in the file (may be NULL), as it was there:
 * a newer toolkit's fields outlive an older one's rewrite. */
static bool add_entry(yyjson_mut_doc *d, yyjson_mut_val *arr, const vt_sender &e, yyjson_val *was) {
  yyjson_mut_val *o = yyjson_mut_arr_add_obj(d, arr);
  if (!o || !yyjson_mut_obj_add_strcpy(d, o, "key", e.key) || !yyjson_mut_obj_add_strcpy(d, o, "label", e.label) ||
      !yyjson_mut_obj_add_strcpy(d, o, "code", e.code) || !yyjson_mut_obj_add_sint(d, o, "created", e.created) ||
      !yyjson_mut_obj_add_bool(d, o, "approved", e.approved != 0))
    return false;
  size_t idx, max;
  yyjson_val *name, *value;
  yyjson_obj_foreach(was, idx, max, name, value) {
    if (known_key(name)) continue;
    yyjson_mut_val *k = yyjson_val_mut_copy(d, name), *v = yyjson_val_mut_copy(d, value);
    if (!k || !v || !yyjson_mut_obj_add(o, k, v)) return false;
  }
  return true;
}

int vt_senders_save(const char *connector, const vt_sender *list, size_t count) {
  /* The file is merged, not replaced: elements this code does not read as
   * entries stay where they are, and each entry keeps its other fields. */
  yyjson_doc *raw = nullptr;
  if (vt_json_file_read(connector, VT_SENDERS_FILE, &raw, nullptr, 0) == -1) return -1;
  vt_doc_ptr old(raw);
  yyjson_val *old_root = old ? yyjson_doc_get_root(old.get()) : nullptr;

  vt_mut_doc_ptr doc(yyjson_mut_doc_new(nullptr));
  if (!doc) return -1;
  yyjson_mut_doc *d = doc.get();
  yyjson_mut_val *arr = yyjson_mut_arr(d);
  if (!arr) return -1;
  yyjson_mut_doc_set_root(d, arr);
  if (!list) count = 0;
  std::vector<bool> written(count, false);
  size_t idx, max;
  yyjson_val *el;
  yyjson_arr_foreach(old_root, idx, max, el) {
    vt_sender was;
    if (entry_from(el, &was) != 0) {
      yyjson_mut_val *copy = yyjson_val_mut_copy(d, el);
      if (!copy || !yyjson_mut_arr_append(arr, copy)) return -1;
      continue;
    }
    /* The file's entry stands for the list's first unwritten one with its
     * key; with none left, the entry was removed. */
    for (size_t i = 0; i < count; i++) {
      if (written[i] || strcmp(list[i].key, was.key) != 0) continue;
      if (!add_entry(d, arr, list[i], el)) return -1;
      written[i] = true;
      break;
    }
  }
  for (size_t i = 0; i < count; i++)
    if (!written[i] && !add_entry(d, arr, list[i], nullptr)) return -1;
  return vt_json_file_save(connector, VT_SENDERS_FILE, d);
}

void vt_senders_free(vt_sender *list) { free(list); }
