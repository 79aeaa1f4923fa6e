/* Body bytes: the raw reader (counted and close-delimited bodies) and the
 * chunked decoder on top of it. */
#include "http/internal.h"

/* A chunk-size line holds at most this many characters before its LF. */
#define CHUNK_LINE_MAX 31

/* Marks the body as malformed; the readers then return -1. */
static int body_fault(vt_conn *c, const char *why) {
  if (!c->response.body_error) c->response.body_error = why;
  return -1;
}

int vt_src_raw_byte(vt_conn *c, const vt_source *src, int64_t deadline, int *out) {
  vt_http_response *r = &c->response;
  if (r->body_mode == 1 && r->remaining == 0) return 0;
  while (c->rpos >= c->rlen) {
    int f = src->refill(c, src->ctx, deadline);
    /* A framed body says where it ends, so a bare TCP close under TLS is
     * just the end of the stream there: the framing shows any truncation.
     * A close-delimited body has only the close-notify to vouch for it. */
    if (f < 0 && !(c->peer_eof && r->body_mode != 0)) return -1;
    if (f != 1) return r->body_mode == 1 ? body_fault(c, VT_ERR_TRUNCATED_BODY) : 0;
    /* Whatever follows a counted body is not ours to read. */
    if (r->body_mode == 1 && c->rlen > r->remaining) {
      c->rlen = (size_t)r->remaining;
      r->overrun = 1;
    }
  }
  *out = c->rbuf[c->rpos++];
  if (r->body_mode == 1) r->remaining--;
  r->body_bytes++;
  return r->body_bytes > VT_BODY_LIMIT ? -1 : 1;
}

/* chunk_size's answer for a size line that is not a hexadecimal number. */
#define CHUNK_SIZE_BAD (-2)

/* The chunk size: hexadecimal after optional blanks and "0x", then only
 * blanks or a ';' that starts the extensions (which are ignored). -1 above
 * the body limit, CHUNK_SIZE_BAD when there are no digits or other text
 * follows them: such a line must not pass for the last chunk. */
static int64_t chunk_size(const char *s) {
  while (*s == ' ' || *s == '\t') s++;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
  const char *digits = s;
  uint64_t v = 0;
  for (;; s++) {
    int d;
    if (*s >= '0' && *s <= '9') d = *s - '0';
    else if (*s >= 'a' && *s <= 'f') d = *s - 'a' + 10;
    else if (*s >= 'A' && *s <= 'F') d = *s - 'A' + 10;
    else break;
    v = v * 16 + (uint64_t)d;
    if (v > VT_BODY_LIMIT) return -1;
  }
  if (s == digits) return CHUNK_SIZE_BAD;
  while (*s == ' ' || *s == '\t') s++;
  if (*s && *s != ';') return CHUNK_SIZE_BAD;
  return (int64_t)v;
}

static int chunk_data(vt_conn *c, const vt_source *src, int64_t deadline, int *out) {
  vt_http_response *r = &c->response;
  int b = vt_src_raw_byte(c, src, deadline, out);
  if (b == 0) return body_fault(c, VT_ERR_TRUNCATED_BODY);
  if (b != 1) return -1;
  if (--r->remaining == 0) r->chunk_state = 2;
  return 1;
}

int vt_src_body_byte(vt_conn *c, const vt_source *src, int64_t deadline, int *out) {
  vt_http_response *r = &c->response;
  if (r->body_mode != 2) return vt_src_raw_byte(c, src, deadline, out);
  for (;;) {
    int ch = 0;
    switch (r->chunk_state) {
      case 0: {
        char text[CHUNK_LINE_MAX + 1];
        size_t n = 0;
        for (;;) {
          int b = vt_src_raw_byte(c, src, deadline, &ch);
          if (b < 0) return -1;
          /* The stream ended before the last chunk. */
          if (b == 0) return body_fault(c, VT_ERR_TRUNCATED_BODY);
          if (ch == '\n') break;
          if (ch == '\r') continue;
          if (n == CHUNK_LINE_MAX) return -1;
          text[n++] = (char)ch;
        }
        text[n] = 0;
        int64_t size = chunk_size(text);
        if (size == CHUNK_SIZE_BAD) return body_fault(c, VT_ERR_BAD_CHUNK_SIZE);
        if (size < 0) return -1;
        if (size == 0) {
          r->chunk_state = 3;
          continue;
        }
        r->remaining = (uint64_t)size;
        r->chunk_state = 1;
        return chunk_data(c, src, deadline, out);
      }
      case 1:
        return chunk_data(c, src, deadline, out);
      case 2:
        do {
          int b = vt_src_raw_byte(c, src, deadline, &ch);
          if (b == 0) return body_fault(c, VT_ERR_TRUNCATED_BODY);
          if (b != 1) return -1;
        } while (ch != '\n');
        r->chunk_state = 0;
        continue;
      default: {
        /* The trailer section runs to its blank line and is read whole
         * (within the body limit) and dropped: on a kept connection any line
         * of it left behind would pass for the next answer's status line. */
        size_t line_len = 0;
        for (;;) {
          int b = vt_src_raw_byte(c, src, deadline, &ch);
          if (b < 0) return -1;
          if (b == 0) break;
          if (ch == '\n') {
            if (line_len == 0) break;
            line_len = 0;
          } else if (ch != '\r') {
            line_len++;
          }
        }
        r->body_done = 1;
        return 0;
      }
    }
  }
}

int vt_raw_body_byte(vt_conn *c, int64_t deadline, int *out) {
  return vt_src_raw_byte(c, &VT_SOCKET_SOURCE, deadline, out);
}

int vt_next_body_byte(vt_conn *c, int64_t deadline, int *out) {
  return vt_src_body_byte(c, &VT_SOCKET_SOURCE, deadline, out);
}
