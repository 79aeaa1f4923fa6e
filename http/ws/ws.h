/*
 * http/ws/: a minimal WebSocket client (RFC 6455) on the HTTP client:
 * upgrade with one GET, unfragmented masked frames out, complete text and
 * binary messages in, pings answered, closes honoured. No extensions, no
 * subprotocols. It uses the HTTP core (connections, proxies and TLS come
 * with vt_conn_open) and its own frame codec (ws_frame.h); the node client
 * and the daemon in messaging/ use it.
 */
#pragma once
#include <cstddef>

#include "http/http.h"
#include "http/ws/ws_frame.h"

/* One WebSocket connection, owned by the caller; zeroed by vt_ws_connect. */
struct vt_ws {
  vt_conn conn; /* the underlying connection and its read buffer */
  int closed;   /* 1 once a close frame arrived, vt_ws_close ran or the connection broke */
  int broken;   /* 1 once an error stopped a send or receive inside a frame; the
                   connection was closed then and every later call fails */
};

/* Opens a plain (ws://) or TLS (wss://) connection to `url` and upgrades it.
 * `extra_headers` (NULL allowed) is header lines joined by "\r\n" without a
 * final one. `timeout_ms` (0 or less: the connection and request defaults)
 * bounds each step. The key is drawn from the operating system's random
 * source. 0 when the server switched protocols (101) with "Upgrade:
 * websocket" (any case) and the Sec-WebSocket-Accept value that belongs to
 * the key; -1 otherwise, with "headers too large", "websocket handshake
 * returned N, expected 101", "websocket upgrade refused" (a 101 without
 * those two), "random source unavailable" or the connection's message, and
 * the connection closed. */
int vt_ws_connect(vt_ws *ws, const vt_url *url, const char *extra_headers, int timeout_ms, char *err,
                  size_t errsz);

/* Sends one final frame with the low 4 bits of `opcode` (1 text, 2 binary,
 * 8 close, 9 ping, 10 pong) and `len` bytes of `data` (NULL when 0), masked
 * with a fresh key from the operating system's random source, within
 * `timeout_ms` (0 or less: 15,000). `err` may be NULL. 0, or -1 with
 * "websocket closed", "out of memory", "random source unavailable" or the
 * send's message. A failed send may have sent part of the frame, so it
 * closes the connection: later calls fail with "websocket closed". */
int vt_ws_send(vt_ws *ws, int opcode, const void *data, size_t len, int timeout_ms, char *err, size_t errsz);

/* Waits up to `timeout_ms` (0 or less: 60,000) for the next complete text or
 * binary message and copies it into `buf` (cut to `size` - 1 bytes,
 * terminated); `*out_len` (may be NULL) gets the copied length. Pings are
 * answered with a pong carrying their payload; pongs and fragmented
 * messages are dropped; a close frame is answered and ends the connection.
 * Each frame may announce at most 1 MiB; a connection may carry any number
 * of them. 1 with a message; 0 when a close frame arrived or vt_ws_close
 * ran (now or before); -1 with "websocket read error", "websocket closed
 * by peer", "frame too large", "out of memory" or "websocket frame
 * truncated". An error after some bytes of a frame were taken (a length
 * over the limit, a payload cut off or timed out, a pong that could not be
 * sent whole) closes the connection, since the rest of that frame cannot be
 * told from the next one: every later call then fails with "websocket
 * closed". A wait that runs out before a frame began leaves the connection
 * open. */
int vt_ws_recv(vt_ws *ws, void *buf, size_t size, size_t *out_len, int timeout_ms, char *err, size_t errsz);

/* Sends a close frame unless one arrived already (200 ms, result ignored),
 * and closes the connection. Safe to call again. */
void vt_ws_close(vt_ws *ws);
