/* Query-string parameters, theme choice and case-blind comparison; see
 * runtime.h. */
#include <cstring>

#include "runtime/runtime.h"

// Returns -1 for a non-digit, so a caller can check both digits of a %XX before decoding them.
static int hex_val(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads from v up to end or an earlier NUL and keeps one byte for the terminator. For example,
// "a%41+b" becomes "aA b", while a '%' without two hex digits before end is copied as it is, so
// "50%" stays "50%".
static void decode_value(const char *v, const char *end, char *out, size_t out_size) {
  size_t o = 0;
  while (v < end && *v && o + 1 < out_size) {
    unsigned char c = (unsigned char)*v;
    if (c == '+') {
      out[o++] = ' ';
      v++;
    } else if (c == '%' && end - v >= 3 && hex_val((unsigned char)v[1]) >= 0 &&
               hex_val((unsigned char)v[2]) >= 0) {
      out[o++] = (char)(hex_val((unsigned char)v[1]) * 16 + hex_val((unsigned char)v[2]));
      v += 3;
    } else {
      out[o++] = (char)c;
      v++;
    }
  }
  out[o] = 0;
}

int vt_query_get(const char *query, const char *name, char *out, size_t out_size) {
  if (out && out_size) out[0] = 0;
  if (!query || !*query || !name || !out || !out_size) return 0;
  size_t name_len = strlen(name);
  const char *p = query;
  for (;;) {
    const char *end = strchr(p, '&');
    if (!end) end = p + strlen(p);
    const char *eq = (const char *)memchr(p, '=', (size_t)(end - p));
    // A pair matches only when it has an '=' and the bytes before it equal name exactly: for "a",
    // both "ab=1" and a bare "a" are skipped.
    if (eq && (size_t)(eq - p) == name_len && memcmp(p, name, name_len) == 0) {
      decode_value(eq + 1, end, out, out_size);
      return 1;
    }
    // Also stops after a trailing '&', so "x=1&" ends without trying an empty pair.
    if (*end == 0 || end[1] == 0) return 0;
    p = end + 1;
  }
}

char *vt_query_or(const char *query, const char *name, char *out, size_t out_size,
                  const char *fallback) {
  // An empty value counts as absent here, so "q=" falls back just as a missing q does.
  if (vt_query_get(query, name, out, out_size) == 1 && out[0]) return out;
  if (!out_size) return out;
  if (fallback) {
    size_t n = strlen(fallback);
    if (n > out_size - 1) n = out_size - 1;
    memcpy(out, fallback, n);
    out[n] = 0;
  } else {
    out[0] = 0;
  }
  return out;
}

const char *vt_theme_from_query(const char *query, const char *fallback) {
  // Values longer than 15 bytes are cut, so they can never equal either name.
  char theme[16];
  if (vt_query_get(query, "theme", theme, sizeof theme)) {
    if (vt_ieq(theme, "light")) return "light";
    if (vt_ieq(theme, "dark")) return "dark";
  }
  // A NULL or unrecognised fallback gives "dark", since vt_ieq returns 0 for NULL.
  return vt_ieq(fallback, "light") ? "light" : "dark";
}

// Lowers ASCII only; bytes above 0x7F compare unchanged.
static unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c; }

int vt_ieq(const char *a, const char *b) {
  if (!a || !b) return 0;
  for (;; a++, b++) {
    if (lower((unsigned char)*a) != lower((unsigned char)*b)) return 0;
    if (!*a) return 1;
  }
}
