/*
 * WebSocket framing over any byte source: building one masked client frame
 * and reading one server frame; and the check of the upgrade's answer. The connection-level client (ws.h) feeds the
 * reader from a connection's body bytes; tests feed it from memory.
 */
#pragma once
#include <cstddef>
#include <cstdint>

/* The largest payload a received frame may announce. */
#define VT_WS_FRAME_MAX 1048576u

/* Opcodes (the low 4 bits of the first header byte). */
enum {
  VT_WS_CONT = 0,
  VT_WS_TEXT = 1,
  VT_WS_BINARY = 2,
  VT_WS_CLOSE = 8,
  VT_WS_PING = 9,
  VT_WS_PONG = 10,
};

/* Produces the next byte before the absolute `deadline` (ms, vt_now_ms
 * scale): 1 with the byte (0-255) in *out, 0 at the end of the stream, -1
 * on error or time-out. */
typedef int (*vt_ws_byte_src)(void *ctx, int64_t deadline, int *out);

/* One received frame. `payload` is a heap block of at least one byte that
 * the receiver frees with free(); `len` bytes of it are the unmasked data. */
struct vt_ws_frame {
  int fin;    /* 1 when the FIN bit was set */
  int opcode; /* low 4 bits of the first byte */
  unsigned char *payload;
  size_t len;
};

/* Reads one frame from `src`. Masked and unmasked frames are accepted, the
 * reserved bits are ignored. 1 with the frame in *f; -1 with "websocket read
 * error" or "websocket closed by peer" (header bytes), "frame too large"
 * (an announced length over VT_WS_FRAME_MAX), "out of memory" or "websocket
 * frame truncated" (payload), and nothing to free. */
int vt_ws_read_frame(vt_ws_byte_src src, void *ctx, int64_t deadline, vt_ws_frame *f, char *err, size_t errsz);

/* The Sec-WebSocket-Accept value that answers a key: base64 of the SHA-1 of
 * the key and the protocol's fixed GUID, 28 characters and a NUL. */
#define VT_WS_ACCEPT_SIZE 29
void vt_ws_accept_value(const char *key, char out[VT_WS_ACCEPT_SIZE]);

struct vt_conn;

/* 1 when the response head read into `c` completes an upgrade asked for
 * with `key`: an "Upgrade" header whose value is "websocket" in any case,
 * and a "Sec-WebSocket-Accept" header (names in any case) equal to
 * vt_ws_accept_value(key). 0 otherwise. The status is the caller's check. */
int vt_ws_upgrade_ok(const vt_conn *c, const char *key);

/* Builds one final client frame: FIN, the low 4 bits of `opcode`, the mask
 * bit, a 7-, 16- or 64-bit length (header of 6, 8 or 14 bytes) and the
 * payload XORed with `mask`. Returns a heap block (free with free()) with
 * its size in *out_len, or NULL when memory runs out. `payload` may be NULL
 * when `len` is 0. */
unsigned char *vt_ws_build_frame(int opcode, const void *payload, size_t len, const unsigned char mask[4],
                                 size_t *out_len);
