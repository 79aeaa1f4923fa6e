/* WebSocket frame building and reading; see ws_frame.h. */
#include "http/ws/ws_frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The message goes through "%s" so that it is never read as a format; a NULL `err` or zero `errsz`
// writes nothing.
static void say(char *err, size_t errsz, const char *msg) {
  if (err && errsz > 0) snprintf(err, errsz, "%s", msg);
}

/* Reads `n` header bytes into an unsigned big-endian value. */
static int header_bytes(vt_ws_byte_src src, void *ctx, int64_t deadline, int n, uint64_t *out, char *err,
                        size_t errsz) {
  uint64_t v = 0;
  for (int i = 0; i < n; i++) {
    int b = 0;
    int rc = src(ctx, deadline, &b);
    if (rc < 0) {
      say(err, errsz, "websocket read error");
      return -1;
    }
    if (rc == 0) {
      say(err, errsz, "websocket closed by peer");
      return -1;
    }
    // Bytes build up big-endian: 0x01 then 0x02 give 0x0102, which is 258.
    v = (v << 8) | (uint64_t)(b & 0xFF);
  }
  *out = v;
  return 0;
}

int vt_ws_read_frame(vt_ws_byte_src src, void *ctx, int64_t deadline, vt_ws_frame *f, char *err, size_t errsz) {
  memset(f, 0, sizeof *f);
  uint64_t head = 0;
  if (header_bytes(src, ctx, deadline, 2, &head, err, errsz) != 0) return -1;
  // b0 holds FIN and the opcode; b1 holds the mask bit and the 7-bit length.
  int b0 = (int)(head >> 8), b1 = (int)(head & 0xFF);
  uint64_t len = (uint64_t)(b1 & 0x7F);
  // A 7-bit length of 126 means a 16-bit length follows; 127 means a 64-bit one.
  if (len == 126) {
    if (header_bytes(src, ctx, deadline, 2, &len, err, errsz) != 0) return -1;
  } else if (len == 127) {
    if (header_bytes(src, ctx, deadline, 8, &len, err, errsz) != 0) return -1;
  }
  // The limit is checked before the mask and the allocation, so a huge announced length never
  // reaches malloc.
  if (len > VT_WS_FRAME_MAX) {
    say(err, errsz, "frame too large");
    return -1;
  }
  unsigned char mask[4] = {0, 0, 0, 0};
  if (b1 & 0x80) {
    uint64_t m = 0;
    if (header_bytes(src, ctx, deadline, 4, &m, err, errsz) != 0) return -1;
    for (int i = 0; i < 4; i++) mask[i] = (unsigned char)(m >> (24 - 8 * i));
  }
  // At least one byte is allocated so that an empty payload still yields a non-NULL block the
  // caller can free.
  unsigned char *p = (unsigned char *)malloc(len ? (size_t)len : 1);
  if (!p) {
    say(err, errsz, "out of memory");
    return -1;
  }
  for (uint64_t i = 0; i < len; i++) {
    int b = 0;
    if (src(ctx, deadline, &b) != 1) {
      free(p);
      say(err, errsz, "websocket frame truncated");
      return -1;
    }
    // `i & 3` cycles through the four mask bytes; an unmasked frame keeps the all-zero mask, so
    // the XOR changes nothing.
    p[i] = (unsigned char)(b ^ mask[i & 3]);
  }
  f->fin = (b0 & 0x80) ? 1 : 0;
  f->opcode = b0 & 0x0F;
  f->payload = p;
  f->len = (size_t)len;
  return 1;
}

unsigned char *vt_ws_build_frame(int opcode, const void *payload, size_t len, const unsigned char mask[4],
                                 size_t *out_len) {
  // The header is 2 bytes, plus 0, 2 or 8 length bytes, plus 4 mask bytes. For example, len 200
  // gives 8, so the frame is 208 bytes.
  size_t head = len <= 125 ? 6 : len <= 65535 ? 8 : 14;
  if (len > SIZE_MAX - head) return nullptr;
  unsigned char *buf = (unsigned char *)malloc(head + len);
  if (!buf) return nullptr;
  buf[0] = (unsigned char)(0x80 | (opcode & 0x0F));
  size_t at = 2;
  if (head == 6) {
    buf[1] = (unsigned char)(0x80 | len);
  } else if (head == 8) {
    // 0xFE is the mask bit with 126; 0xFF below is the mask bit with 127.
    buf[1] = 0xFE;
    buf[2] = (unsigned char)(len >> 8);
    buf[3] = (unsigned char)len;
    at = 4;
  } else {
    buf[1] = 0xFF;
    for (int i = 0; i < 8; i++) buf[2 + i] = (unsigned char)((uint64_t)len >> (56 - 8 * i));
    at = 10;
  }
  memcpy(buf + at, mask, 4);
  at += 4;
  const unsigned char *src = (const unsigned char *)payload;
  for (size_t j = 0; j < len; j++) buf[at + j] = (unsigned char)(src[j] ^ mask[j & 3]);
  if (out_len) *out_len = head + len;
  return buf;
}
