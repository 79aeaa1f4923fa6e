/* Writing the request head and body, then reading the response head. */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "http/internal.h"

#define HEAD_SIZE 8192
static const int64_t DEFAULT_REQUEST_MS = 15000;

static int is_ctl(unsigned char ch) { return ch < 0x20 || ch == 0x7F; }

/* The token characters a method or header name may use. */
static int is_tchar(unsigned char ch) {
  return ch > 0x20 && ch < 0x7F && !strchr("\"(),/:;<=>?@[\\]{}", ch);
}

/* Every piece is checked before the head is built, so that no caller text
 * can add, end or split a header line. */
static int check_pieces(const char *method, const char *target, const char *extra, const char *bearer, char *err,
                        size_t errsz) {
  if (!method || !*method) {
    vt_errf(err, errsz, "bad request method");
    return -1;
  }
  for (const unsigned char *p = (const unsigned char *)method; *p; p++) {
    if (!is_tchar(*p)) {
      vt_errf(err, errsz, "bad request method");
      return -1;
    }
  }
  if (!target || !*target) {
    vt_errf(err, errsz, "empty request target");
    return -1;
  }
  for (const unsigned char *p = (const unsigned char *)target; *p; p++) {
    if (*p == ' ' || is_ctl(*p)) {
      vt_errf(err, errsz, "request target contains a space or control character");
      return -1;
    }
  }
  if (bearer) {
    for (const unsigned char *p = (const unsigned char *)bearer; *p; p++) {
      if (is_ctl(*p)) {
        vt_errf(err, errsz, "bearer token contains a line break or control character");
        return -1;
      }
    }
  }
  if (extra) {
    /* Complete "Name: value\r\n" lines only: no bare CR or LF, no empty
     * line (which would end the head early), no folded continuation. */
    const unsigned char *p = (const unsigned char *)extra;
    while (*p) {
      const unsigned char *name = p;
      while (is_tchar(*p)) p++;
      int ok = p > name && *p == ':';
      if (ok) {
        for (p++; *p && *p != '\r' && *p != '\n'; p++) {
          if (is_ctl(*p) && *p != '\t') ok = 0;
        }
        ok = ok && p[0] == '\r' && p[1] == '\n';
      }
      if (!ok) {
        vt_errf(err, errsz, "extra headers must be complete \"Name: value\" lines, each ending in CRLF");
        return -1;
      }
      p += 2;
    }
  }
  return 0;
}

/* Appends formatted text to the head; 0, or -1 when it does not fit whole. */
static int put(char *head, size_t *len, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
static int put(char *head, size_t *len, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(head + *len, HEAD_SIZE - *len, fmt, ap);
  va_end(ap);
  if (n < 0 || (size_t)n >= HEAD_SIZE - *len) return -1;
  *len += (size_t)n;
  return 0;
}

long vt_build_head(const vt_conn *c, const char *method, const char *target, const char *extra_headers,
                   const char *bearer, const void *body, size_t body_len, char *head, char *err,
                   size_t errsz) {
  if (check_pieces(method, target, extra_headers, bearer, err, errsz) != 0) return -1;
  size_t len = 0;
  int default_port = c->tls ? 443 : 80;
  int bad = put(head, &len, "%s %s HTTP/1.1\r\nHost: %s", method, target, c->host);
  if (!bad && c->port != default_port) bad = put(head, &len, ":%d", c->port);
  if (!bad) bad = put(head, &len, "\r\nUser-Agent: vt-connector-sdk/1.0\r\nAccept: */*\r\n");
  /* HTTP/1.1 keeps a connection open unless a side says otherwise. */
  if (!bad && !c->keep_alive) bad = put(head, &len, "Connection: close\r\n");
  if (!bad && bearer && *bearer) bad = put(head, &len, "Authorization: Bearer %s\r\n", bearer);
  if (!bad && extra_headers && *extra_headers) bad = put(head, &len, "%s", extra_headers);
  if (!bad && body && body_len) bad = put(head, &len, "Content-Length: %lu\r\n\r\n", (unsigned long)body_len);
  else if (!bad) bad = put(head, &len, "\r\n");
  if (bad) {
    vt_errf(err, errsz, "request too large");
    return -1;
  }
  return (long)len;
}

/* Sends the request and reads the response head. With `deadline` 0 every
 * send and the head read get `timeout_ms` of their own; otherwise all of
 * them share that absolute deadline. */
static int exchange(vt_conn *c, const char *method, const char *target, const char *extra_headers,
                    const char *bearer, const void *body, size_t body_len, int timeout_ms, int64_t deadline,
                    char *err, size_t errsz) {
  vt_response_reset(c);
  char head[HEAD_SIZE];
  long hlen = vt_build_head(c, method, target, extra_headers, bearer, body, body_len, head, err, errsz);
  if (hlen < 0) return -1;
  c->requests++;
  if (vt_send_all(c, head, (size_t)hlen, deadline ? vt_ms_left(deadline) : timeout_ms, err, errsz) != 0) return -1;
  if (body && body_len &&
      vt_send_all(c, body, body_len, deadline ? vt_ms_left(deadline) : timeout_ms, err, errsz) != 0)
    return -1;
  if (!deadline) deadline = vt_now_ms() + (timeout_ms <= 0 ? DEFAULT_REQUEST_MS : timeout_ms);
  return vt_read_head(c, &VT_SOCKET_SOURCE, deadline, err, errsz);
}

int vt_http_request(vt_conn *c, const char *method, const char *target, const char *extra_headers,
                    const char *bearer, const void *body, size_t body_len, int timeout_ms, char *err,
                    size_t errsz) {
  return exchange(c, method, target, extra_headers, bearer, body, body_len, timeout_ms, 0, err, errsz);
}

int vt_http_request_until(vt_conn *c, const char *method, const char *target, const char *extra_headers,
                          const char *bearer, const void *body, size_t body_len, int64_t deadline, char *err,
                          size_t errsz) {
  /* A deadline of 0 would mean "per step" above; no caller's clock is 0. */
  if (deadline <= 0) deadline = 1;
  return exchange(c, method, target, extra_headers, bearer, body, body_len, 0, deadline, err, errsz);
}
