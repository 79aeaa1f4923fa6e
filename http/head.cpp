/* Reading and parsing the response status line and headers. */
#include <cstdio>
#include <cstring>

#include "http/internal.h"

#define LINE_MAX_STORED 8191
/* The header block keeps room for its terminator and one spare byte. */
#define HEADER_BLOCK_MAX 8190

void vt_response_reset(vt_conn *c) {
  memset(&c->response, 0, sizeof c->response);
  c->rpos = 0;
  c->rlen = 0;
}

/* Reads one line up to LF into `line`, dropping every CR and keeping at most
 * LINE_MAX_STORED characters. 1, or -1 when the stream ran dry first. */
static int head_line(vt_conn *c, const vt_source *src, int64_t deadline, char *line, size_t *len) {
  size_t n = 0;
  for (;;) {
    if (c->rpos >= c->rlen && src->refill(c, src->ctx, deadline) != 1) return -1;
    unsigned char ch = c->rbuf[c->rpos++];
    if (ch == '\n') break;
    if (ch == '\r') continue;
    if (n < LINE_MAX_STORED) line[n++] = (char)ch;
  }
  line[n] = 0;
  *len = n;
  return 1;
}

/* An unsigned 32-bit decimal; anything that is not one reads as 0, and a
 * value past the range stops at its largest. */
static uint64_t parse_u32(const char *s) {
  while (*s == ' ' || *s == '\t') s++;
  if (*s == '+') s++;
  uint64_t v = 0;
  for (; *s >= '0' && *s <= '9'; s++) {
    v = v * 10 + (uint64_t)(*s - '0');
    if (v > 0xFFFFFFFFull) return 0xFFFFFFFFull;
  }
  return v;
}

static int parse_status(const char *line) {
  const char *p = line + 9;
  while (*p == ' ' || *p == '\t') p++;
  int v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    if (v < 100000000) v = v * 10 + (*p - '0');
  }
  return v;
}

static int lower(int ch) { return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch; }

/* Whether the comma-separated list `value` holds `token` (lower case) as
 * one of its elements, in any letter case: HTTP tokens ignore case, and
 * "Close" or "CHUNKED" mean what "close" and "chunked" do. */
static int has_token(const char *value, const char *token) {
  size_t tlen = strlen(token);
  const char *p = value;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    const char *end = strchr(p, ',');
    if (!end) end = p + strlen(p);
    const char *b = end;
    while (b > p && (b[-1] == ' ' || b[-1] == '\t')) b--;
    if ((size_t)(b - p) == tlen) {
      size_t i = 0;
      while (i < tlen && lower((unsigned char)p[i]) == token[i]) i++;
      if (i == tlen) return 1;
    }
    if (!*end) return 0;
    p = end + 1;
  }
}

/* take_header's answer when the header was "Connection: keep-alive". */
#define HEADER_KEEP_ALIVE 1

static int take_header(vt_http_response *r, char *line) {
  char *colon = strchr(line, ':');
  if (!colon) return 0;
  *colon = 0;
  const char *name = line;
  const char *value = colon + 1;
  while (*value == ' ' || *value == '\t') value++;
  size_t used = strlen(r->headers);
  size_t need = strlen(name) + 2 + strlen(value) + 1;
  if (used + need <= HEADER_BLOCK_MAX) snprintf(r->headers + used, sizeof r->headers - used, "%s: %s\n", name, value);
  /* Chunked coding wins over Content-Length in whichever order they come:
   * a body framed both ways is read by its chunks. */
  if (vt_strcasecmp(name, "Content-Length") == 0) {
    if (r->body_mode != 2) {
      r->remaining = parse_u32(value);
      r->body_mode = 1;
    }
  } else if (vt_strcasecmp(name, "Transfer-Encoding") == 0) {
    if (has_token(value, "chunked")) {
      r->body_mode = 2;
      r->remaining = 0;
    }
  } else if (vt_strcasecmp(name, "Connection") == 0) {
    if (has_token(value, "close")) r->peer_close = 1;
    if (has_token(value, "keep-alive")) return HEADER_KEEP_ALIVE;
  }
  return 0;
}

/* An interim answer (100 Continue, 103 Early Hints ...) is followed by the
 * real one; 101 is final, since the connection changes protocol after it. */
static int is_interim(int status) { return status >= 100 && status <= 199 && status != 101; }

int vt_read_head(vt_conn *c, const vt_source *src, int64_t deadline, char *err, size_t errsz) {
  vt_http_response *r = &c->response;
  char line[LINE_MAX_STORED + 1];
  size_t len = 0;
  do {
    /* The bytes after an interim head stay buffered for the next one. */
    memset(r, 0, sizeof *r);
    if (head_line(c, src, deadline, line, &len) != 1) {
      vt_errf(err, errsz, "timeout reading response headers");
      return -1;
    }
    if (strncmp(line, "HTTP/1.1 ", 9) != 0 && strncmp(line, "HTTP/1.0 ", 9) != 0) {
      vt_errf(err, errsz, "bad status line");
      return -1;
    }
    r->status = parse_status(line);
    int http10 = line[7] == '0';
    int keep_alive = 0;
    for (;;) {
      if (head_line(c, src, deadline, line, &len) != 1) {
        vt_errf(err, errsz, "timeout reading response headers");
        return -1;
      }
      if (len == 0) break;
      if (take_header(r, line) == HEADER_KEEP_ALIVE) keep_alive = 1;
    }
    /* An HTTP/1.0 server closes after its answer unless it said otherwise;
     * a request sent down that connection would never be answered. */
    if (http10 && !keep_alive) r->peer_close = 1;
  } while (is_interim(r->status));
  if (r->status == 204 || r->status == 304) {
    r->body_mode = 1;
    r->remaining = 0;
  }
  return 0;
}
