/* Tool arguments and result lines; see args.h. */
#include "github/tools/args.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/json.h"

static void set_err(char *err, size_t err_size, const char *msg) { gh_copy(err, err_size, msg); }

static void missing(const char *name, int required, char *err, size_t err_size) {
  if (!required) return;
  char msg[GH_ARG_MSG_MAX];
  snprintf(msg, sizeof msg, "missing required argument '%s'", name ? name : "");
  set_err(err, err_size, msg);
}

/* Parses `args` ("{}" when NULL or empty); NULL with the message when it is
 * not JSON. */
static yyjson_doc *parse_args(const char *args, char *err, size_t err_size) {
  if (!args || !*args) args = "{}";
  yyjson_doc *doc = yyjson_read(args, strlen(args), 0);
  if (!doc) set_err(err, err_size, "arguments are not valid JSON");
  return doc;
}

static yyjson_val *member(yyjson_doc *doc, const char *name) {
  yyjson_val *root = yyjson_doc_get_root(doc);
  return (name && yyjson_is_obj(root)) ? yyjson_obj_get(root, name) : nullptr;
}

/* The text of member `v` as a string argument: a non-empty string, or an
 * integer as its decimal text (formatted into `num`); NULL when unusable. */
static const char *text_value(yyjson_val *v, char (&num)[GH_ARG_NUM_MAX]) {
  if (yyjson_is_str(v) && yyjson_get_len(v) > 0) return yyjson_get_str(v);
  if (yyjson_is_uint(v)) {
    snprintf(num, sizeof num, "%llu", (unsigned long long)yyjson_get_uint(v));
    return num;
  }
  if (yyjson_is_sint(v)) {
    snprintf(num, sizeof num, "%lld", (long long)yyjson_get_sint(v));
    return num;
  }
  return nullptr;
}

int gh_arg_str(const char *args, const char *name, char *dst, size_t dst_size, int required,
               char *err, size_t err_size) {
  if (dst && dst_size) dst[0] = 0;
  vt_doc_ptr doc(parse_args(args, err, err_size));
  if (!doc) return -1;
  char num[GH_ARG_NUM_MAX];
  const char *text = text_value(member(doc.get(), name), num);
  if (text) {
    gh_copy(dst, dst_size, text);
    return 1;
  }
  missing(name, required, err, err_size);
  return 0;
}

int gh_arg_text(const char *args, const char *name, gh_buf *dst, int required, char *err,
                size_t err_size) {
  vt_doc_ptr doc(parse_args(args, err, err_size));
  if (!doc) return -1;
  char num[GH_ARG_NUM_MAX];
  const char *text = text_value(member(doc.get(), name), num);
  if (text) {
    if (gh_buf_puts(dst, text) != 0) {
      set_err(err, err_size, "out of memory");
      return -1;
    }
    return 1;
  }
  missing(name, required, err, err_size);
  return 0;
}

int gh_arg_int(const char *args, const char *name, int64_t *out, int required, char *err,
               size_t err_size) {
  if (out) *out = 0;
  vt_doc_ptr doc(parse_args(args, err, err_size));
  if (!doc) return -1;
  yyjson_val *v = member(doc.get(), name);
  /* The whole value is kept (integers past the signed 64-bit range stand at
   * its top), so a caller's range check sees what the client sent instead
   * of a number that wrapped into range. */
  if (yyjson_is_uint(v)) {
    uint64_t u = yyjson_get_uint(v);
    if (out) *out = u > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)u;
    return 1;
  }
  if (yyjson_is_sint(v)) {
    if (out) *out = yyjson_get_sint(v);
    return 1;
  }
  if (yyjson_is_str(v)) {
    const char *s = yyjson_get_str(v);
    char *end = nullptr;
    errno = 0;
    long long n = strtoll(s, &end, 10); /* past the range: the nearest limit */
    if (end != s && *end == 0) {
      if (out) *out = (int64_t)n;
      return 1;
    }
  }
  missing(name, required, err, err_size);
  return 0;
}

int safe_name(const char *name, char *err, size_t err_size) {
  if (!name || !*name) {
    set_err(err, err_size, "empty name argument");
    return -1;
  }
  for (const unsigned char *p = (const unsigned char *)name; *p; p++) {
    unsigned char c = *p;
    if (c < 0x21 || c > 0x7E || strchr("\"#%&'<>?\\", c)) {
      set_err(err, err_size, "name contains characters not allowed by GitHub");
      return -1;
    }
  }
  /* The name goes into the request path as it is: a "." or ".." segment
   * would make the path name another API resource ("/repos/../user"), which
   * then gets the user's token. */
  for (const char *seg = name;;) {
    const char *slash = strchr(seg, '/');
    size_t n = slash ? (size_t)(slash - seg) : strlen(seg);
    if ((n == 1 && seg[0] == '.') || (n == 2 && seg[0] == '.' && seg[1] == '.')) {
      set_err(err, err_size, "name contains a . or .. path segment");
      return -1;
    }
    if (!slash) return 0;
    seg = slash + 1;
  }
}

const char *jstr(yyjson_val *v, const char *name) {
  yyjson_val *m = yyjson_is_obj(v) && name ? yyjson_obj_get(v, name) : nullptr;
  return yyjson_is_str(m) ? yyjson_get_str(m) : "";
}

int64_t jint(yyjson_val *v, const char *name) {
  yyjson_val *m = yyjson_is_obj(v) && name ? yyjson_obj_get(v, name) : nullptr;
  if (yyjson_is_uint(m)) return (int64_t)yyjson_get_uint(m);
  if (yyjson_is_sint(m)) return yyjson_get_sint(m);
  return 0;
}

void put_field(gh_buf *b, yyjson_val *v, const char *name, const char *label) {
  char field[GH_FIELD_MAX];
  gh_copy(field, sizeof field, jstr(v, name));
  if (!field[0]) return;
  gh_buf_printf(b, "%s: ", label);
  gh_buf_puts(b, field);
  gh_buf_putc(b, '\n');
}
