/* Looking up a response header in the collected header block. */
#include <cstring>

#include "http/internal.h"

/* Lines longer than this are never matched by the exact-case lookup. */
#define LOOKUP_LINE_MAX 255

// Compares the first `nlen` bytes of `line` with `name`; with `any_case` only ASCII A-Z are folded
// to lower case (adding 32), so other bytes must match exactly. The caller ensures `line` holds
// more than `nlen` bytes before its end.
static bool name_matches(const char *line, const char *name, size_t nlen, bool any_case) {
  if (!any_case) return memcmp(line, name, nlen) == 0;
  for (size_t i = 0; i < nlen; i++) {
    unsigned char a = (unsigned char)line[i], b = (unsigned char)name[i];
    if (a >= 'A' && a <= 'Z') a = (unsigned char)(a + 32);
    if (b >= 'A' && b <= 'Z') b = (unsigned char)(b + 32);
    if (a != b) return false;
  }
  return true;
}

/* `line_max` 0: a line of any length is looked at. */
static int find_header(const vt_conn *c, const char *name, char *out, size_t outsz, bool any_case,
                       size_t line_max) {
  // Emptying `out` first means a miss, or a refused name, leaves an empty string rather than stale
  // text.
  if (out && outsz) out[0] = 0;
  if (!name || !*name) return 0;
  size_t nlen = strlen(name);
  const char *block = c->response.headers;
  // A name over 255 bytes or an empty header block can never match, so the scan is skipped.
  if (nlen > 255 || !block[0]) return 0;
  for (const char *line = block; *line;) {
    const char *end = strchr(line, '\n');
    size_t llen = end ? (size_t)(end - line) : strlen(line);
    // `llen > nlen` leaves room for the colon at `line[nlen]`. For "Host: a" and "Host", llen 7 >
    // nlen 4 and line[4] is ':'. A line that only starts with the name, like "Hostname:", fails
    // the colon test.
    if ((line_max == 0 || llen <= line_max) && llen > nlen && name_matches(line, name, nlen, any_case) &&
        line[nlen] == ':') {
      const char *v = line + nlen + 1;
      const char *stop = line + llen;
      while (v < stop && (*v == ' ' || *v == '\t')) v++;
      if (out && outsz) {
        size_t vlen = (size_t)(stop - v);
        // The value is cut to `outsz` - 1 bytes. With outsz 4 and value "abcdef", "abc" is copied.
        if (vlen > outsz - 1) vlen = outsz - 1;
        memcpy(out, v, vlen);
        out[vlen] = 0;
      }
      return 1;
    }
    if (!end) break;
    line = end + 1;
  }
  return 0;
}

// Exact-case lookup that skips lines over LOOKUP_LINE_MAX bytes.
int vt_http_header(const vt_conn *c, const char *name, char *out, size_t outsz) {
  return find_header(c, name, out, outsz, false, LOOKUP_LINE_MAX);
}

// A line_max of 0 lifts the length limit for the any-case lookup.
int vt_http_header_ci(const vt_conn *c, const char *name, char *out, size_t outsz) {
  return find_header(c, name, out, outsz, true, 0);
}
