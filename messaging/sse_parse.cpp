/* Lines of the node's event stream into events; see internal.h. */
#include <cstdint>
#include <cstring>

#include "github/buf.h"
#include "messaging/internal.h"
#include "runtime/json.h"

void vt_sse_reader_start(vt_sse_reader *r, vt_sse_event *ev) {
  r->has_data = 0;
  r->data[0] = 0;
  memset(ev, 0, sizeof *ev);
}

/* The value of a "name:" line with the spaces after the colon skipped, or
 * NULL when the line is not that field. */
static const char *field_value(const char *line, const char *name) {
  size_t n = strlen(name);
  if (strncmp(line, name, n) != 0) return nullptr;
  const char *v = line + n;
  while (*v == ' ') v++;
  return v;
}

/* Raw copy cut to the field; the value is handed on as the node sent it. */
static void put(char *dst, size_t size, const char *src) {
  size_t n = strlen(src);
  if (n >= size) n = size - 1;
  memcpy(dst, src, n);
  dst[n] = 0;
}

static int32_t clamp32(yyjson_val *v) {
  if (yyjson_is_sint(v)) {
    int64_t x = yyjson_get_sint(v);
    return x < INT32_MIN ? INT32_MIN : x > INT32_MAX ? INT32_MAX : (int32_t)x;
  }
  uint64_t u = yyjson_get_uint(v);
  return u > (uint64_t)INT32_MAX ? INT32_MAX : (int32_t)u;
}

static void take_json(vt_sse_event *ev, const char *data) {
  vt_doc_ptr doc(yyjson_read(data, strlen(data), 0));
  yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
  if (!yyjson_is_obj(root)) return;
  yyjson_val *v = yyjson_obj_get(root, "id");
  if (yyjson_is_str(v)) gh_copy(ev->id, sizeof ev->id, yyjson_get_str(v));
  v = yyjson_obj_get(root, "session_id");
  if (yyjson_is_str(v)) gh_copy(ev->session_id, sizeof ev->session_id, yyjson_get_str(v));
  v = yyjson_obj_get(root, "total");
  if (yyjson_is_int(v)) ev->total = clamp32(v);
  v = yyjson_obj_get(root, "after");
  if (yyjson_is_int(v)) ev->after = clamp32(v);
}

int vt_sse_reader_line(vt_sse_reader *r, vt_sse_event *ev, const char *line) {
  if (!line) return 0;
  if (!*line) {
    if (!r->has_data) {
      /* A keep-alive, or an event without data: it is dropped whole, its
       * name with it. */
      vt_sse_reader_start(r, ev);
      return 0;
    }
    take_json(ev, r->data);
    return 1;
  }
  const char *v;
  if ((v = field_value(line, "event:"))) {
    put(ev->event, sizeof ev->event, v);
  } else if ((v = field_value(line, "data:"))) {
    put(r->data, sizeof r->data, v);
    put(ev->data, sizeof ev->data, v);
    r->has_data = 1;
  }
  return 0;
}
