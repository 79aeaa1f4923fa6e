/* The node's event stream; see messaging.h. */
#include <cstdio>
#include <cstring>

#include "cgi/cgi.h"
#include "messaging/internal.h"

// Opens the hashes_sse stream for `id`, asking only for events after `after` when it is positive;
// on success s->open is 1, on failure `err` says why.
int vt_sse_open(vt_sse_stream *s, const char *id, int after, char *err, size_t errsz) {
  memset(s, 0, sizeof *s);
  // The stream holds no socket until vt_node_open gives it one.
  s->conn.sock = PLAT_SOCK_INVALID;
  char path[VT_NODE_PATH_SIZE];
  char rest[32] = "";
  if (after > 0) snprintf(rest, sizeof rest, "&after=%ld", (long)after);
  if (vt_node_id_path(path, sizeof path, "/hashes_sse?id=", id, rest, err, errsz) != 0) return -1;
  char target[VT_NODE_URL_SIZE];
  if (vt_node_open(&s->conn, path, 10000, target, sizeof target, err, errsz) != 0) return -1;
  char pwd[300];
  vt_hdr_pwd(pwd);
  if (vt_http_request(&s->conn, "GET", target, pwd, nullptr, nullptr, 0, 15000, err, errsz) != 0) {
    vt_conn_close(&s->conn);
    return -1;
  }
  // Any status other than 200 closes the connection and ends the open with that status in the
  // message.
  if (s->conn.response.status != 200) {
    vt_node_say(err, errsz, "hashes_sse status %ld", (long)s->conn.response.status);
    vt_conn_close(&s->conn);
    return -1;
  }
  s->open = 1;
  return 0;
}

/* The stream's decoded body bytes. Once the body has ended it stays ended:
 * a chunked body's reader must not look for its last line twice. */
static int conn_byte(void *ctx, int64_t deadline, int *out) {
  vt_conn *c = (vt_conn *)ctx;
  if (c->response.body_done) return 0;
  int rc = vt_next_body_byte(c, deadline, out);
  if (rc == 0) c->response.body_done = 1;
  return rc;
}

int vt_sse_next(vt_sse_stream *s, vt_sse_event *ev, int wait_ms) {
  if (!s->open) return -1;
  vt_sse_reader reader;
  vt_sse_reader_start(&reader, ev);
  // A wait of 0 or less means 30 seconds.
  int64_t deadline = vt_now_ms() + (wait_ms > 0 ? wait_ms : 30000);
  char line[VT_SSE_LINE_SIZE];
  while (vt_now_ms() < deadline) {
    // after_cr is kept in the stream, so a CR ending one call's last line and an LF starting the
    // next call's count as one line end.
    int rc = vt_sse_read_line(conn_byte, &s->conn, deadline, &s->after_cr, line, sizeof line);
    if (rc < 0) {
      s->open = 0;
      return -1;
    }
    if (rc == 0) {
      s->open = 0;
      return 0;
    }
    if (vt_sse_reader_line(&reader, ev, line)) return 1;
  }
  // Running out of time returns -1 but leaves s->open set, unlike a read error.
  return -1;
}

void vt_sse_close(vt_sse_stream *s) {
  s->open = 0;
  vt_conn_close(&s->conn);
}
