/* Looking up a response header in the collected header block. */
#include <cstring>

#include "http/internal.h"

/* Lines longer than this are never matched. */
#define LOOKUP_LINE_MAX 255

int vt_http_header(const vt_conn *c, const char *name, char *out, size_t outsz) {
  if (out && outsz) out[0] = 0;
  if (!name || !*name) return 0;
  size_t nlen = strlen(name);
  const char *block = c->response.headers;
  if (nlen > 255 || !block[0]) return 0;
  for (const char *line = block; *line;) {
    const char *end = strchr(line, '\n');
    size_t llen = end ? (size_t)(end - line) : strlen(line);
    if (llen <= LOOKUP_LINE_MAX && llen > nlen && memcmp(line, name, nlen) == 0 && line[nlen] == ':') {
      const char *v = line + nlen + 1;
      const char *stop = line + llen;
      while (v < stop && (*v == ' ' || *v == '\t')) v++;
      if (out && outsz) {
        size_t vlen = (size_t)(stop - v);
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

static bool name_ieq(const char *line, const char *name, size_t nlen) {
  for (size_t i = 0; i < nlen; i++) {
    unsigned char a = (unsigned char)line[i], b = (unsigned char)name[i];
    if (a >= 'A' && a <= 'Z') a = (unsigned char)(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = (unsigned char)(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

int vt_http_header_ci(const vt_conn *c, const char *name, char *out, size_t outsz) {
  if (out && outsz) out[0] = 0;
  if (!name || !*name) return 0;
  size_t nlen = strlen(name);
  for (const char *line = c->response.headers; *line;) {
    const char *end = strchr(line, '\n');
    size_t llen = end ? (size_t)(end - line) : strlen(line);
    if (llen > nlen && line[nlen] == ':' && name_ieq(line, name, nlen)) {
      const char *v = line + nlen + 1;
      const char *stop = line + llen;
      while (v < stop && (*v == ' ' || *v == '\t')) v++;
      if (out && outsz) {
        size_t vlen = (size_t)(stop - v);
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
