/* The WebSocket client; see ws.h. */
#include "http/ws/ws.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "http/internal.h"
#include "platform/proc.h"

/* Budget of the control replies sent from inside a receive or a close. */
#define WS_CONTROL_MS 200
#define WS_RECV_DEFAULT_MS 60000
#define WS_SEND_DEFAULT_MS 15000

static void say(char *err, size_t errsz, const char *fmt, long v = 0) {
  if (err && errsz > 0) snprintf(err, errsz, fmt, v);
}

int vt_ws_connect(vt_ws *ws, const vt_url *url, const char *extra_headers, int timeout_ms, char *err,
                  size_t errsz) {
  memset(ws, 0, sizeof *ws);
  ws->conn.sock = PLAT_SOCK_INVALID;
  if (!url) {
    say(err, errsz, "empty url");
    return -1;
  }
  if (vt_conn_open(&ws->conn, url, timeout_ms, err, errsz) != 0) return -1;

  /* Keys others could predict would let them forge the upgrade's answer. */
  unsigned char raw[16];
  if (plat_random_bytes(raw, sizeof raw) != 0) {
    say(err, errsz, "random source unavailable");
    vt_conn_close(&ws->conn);
    return -1;
  }
  char key[25];
  vt_base64(raw, sizeof raw, key);

  const char *extra = extra_headers ? extra_headers : "";
  char headers[4096];
  int n = snprintf(headers, sizeof headers,
                   "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                   "Sec-WebSocket-Key: %s\r\n%s%s",
                   key, extra, *extra ? "\r\n" : "");
  if (n < 0 || (size_t)n >= sizeof headers) {
    say(err, errsz, "headers too large");
    vt_conn_close(&ws->conn);
    return -1;
  }
  if (vt_http_request(&ws->conn, "GET", url->path, headers, nullptr, nullptr, 0, timeout_ms, err, errsz) != 0) {
    vt_conn_close(&ws->conn);
    return -1;
  }
  if (ws->conn.response.status != 101) {
    say(err, errsz, "websocket handshake returned %ld, expected 101", (long)ws->conn.response.status);
    vt_conn_close(&ws->conn);
    return -1;
  }
  if (!vt_ws_upgrade_ok(&ws->conn, key)) {
    say(err, errsz, "websocket upgrade refused");
    vt_conn_close(&ws->conn);
    return -1;
  }
  /* Frames follow the head directly, some maybe already in the read buffer. */
  ws->conn.response.body_mode = 0;
  ws->conn.response.body_done = 0;
  ws->closed = 0;
  return 0;
}

/* A send or receive that stopped inside a frame leaves the stream out of
 * step: the peer would take our next bytes as the rest of that frame, and we
 * would take the rest of its frame as a new one. Nothing more may cross this
 * connection, so it is closed here and every later call refuses. */
static void fail_close(vt_ws *ws) {
  ws->closed = 1;
  ws->broken = 1;
  vt_conn_close(&ws->conn);
}

/* Builds and sends one frame. 0 sent; -1 before anything was sent ("out of
 * memory", "random source unavailable"); -2 when the send itself failed,
 * maybe part-way through the frame. */
static int send_frame(vt_ws *ws, int opcode, const void *data, size_t len, int timeout_ms, char *err,
                      size_t errsz) {
  unsigned char mask[4];
  if (plat_random_bytes(mask, sizeof mask) != 0) {
    say(err, errsz, "random source unavailable");
    return -1;
  }
  size_t n = 0;
  unsigned char *frame = vt_ws_build_frame(opcode, data, len, mask, &n);
  if (!frame) {
    say(err, errsz, "out of memory");
    return -1;
  }
  int rc = vt_send_all(&ws->conn, frame, n, timeout_ms > 0 ? timeout_ms : WS_SEND_DEFAULT_MS, err, errsz);
  free(frame);
  return rc == 0 ? 0 : -2;
}

int vt_ws_send(vt_ws *ws, int opcode, const void *data, size_t len, int timeout_ms, char *err, size_t errsz) {
  if (ws->closed) {
    say(err, errsz, "websocket closed");
    return -1;
  }
  int rc = send_frame(ws, opcode, data, len, timeout_ms, err, errsz);
  if (rc == -2) fail_close(ws);
  return rc == 0 ? 0 : -1;
}

/* The frame reader's byte source: the connection's raw bytes, counted so
 * that a failed read can tell a frame cut off part-way from no frame at all. */
struct counted_conn {
  vt_conn *conn;
  size_t taken;
};

static int conn_byte(void *ctx, int64_t deadline, int *out) {
  counted_conn *cc = (counted_conn *)ctx;
  int rc = vt_raw_body_byte(cc->conn, deadline, out);
  if (rc == 1) cc->taken++;
  return rc;
}

int vt_ws_recv(vt_ws *ws, void *buf, size_t size, size_t *out_len, int timeout_ms, char *err, size_t errsz) {
  int64_t deadline = vt_now_ms() + (timeout_ms > 0 ? timeout_ms : WS_RECV_DEFAULT_MS);
  if (out_len) *out_len = 0;
  if (!buf || size == 0) return -1;
  while (!ws->closed) {
    /* The response body limit is meant for one HTTP answer; here each frame
     * is bounded on its own, so a long-lived connection is never cut off. */
    ws->conn.response.body_bytes = 0;
    vt_ws_frame f;
    counted_conn src = {&ws->conn, 0};
    if (vt_ws_read_frame(conn_byte, &src, deadline, &f, err, errsz) != 1) {
      /* A wait that ends before a frame began leaves the stream in step, and
       * the next call may still get the next frame whole. */
      if (src.taken > 0) fail_close(ws);
      return -1;
    }
    int rc = -1;
    switch (f.opcode) {
      case VT_WS_CLOSE:
        /* The connection ends either way, so a failed reply changes nothing. */
        send_frame(ws, VT_WS_CLOSE, nullptr, 0, WS_CONTROL_MS, nullptr, 0);
        ws->closed = 1;
        rc = 0;
        break;
      case VT_WS_PING:
        if (send_frame(ws, VT_WS_PONG, f.payload, f.len, WS_CONTROL_MS, nullptr, 0) == -2) fail_close(ws);
        break;
      case VT_WS_TEXT:
      case VT_WS_BINARY:
        if (f.fin) {
          size_t n = f.len < size - 1 ? f.len : size - 1;
          memcpy(buf, f.payload, n);
          ((char *)buf)[n] = 0;
          if (out_len) *out_len = n;
          rc = 1;
        }
        break;
      default: /* pongs, continuations, reserved opcodes */
        break;
    }
    free(f.payload);
    if (rc >= 0) return rc;
  }
  if (ws->broken) {
    say(err, errsz, "websocket closed");
    return -1;
  }
  return 0;
}

void vt_ws_close(vt_ws *ws) {
  if (!ws->closed) {
    send_frame(ws, VT_WS_CLOSE, nullptr, 0, WS_CONTROL_MS, nullptr, 0);
    ws->closed = 1;
  }
  vt_conn_close(&ws->conn);
}
