#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "http/ws/ws.h"
#include "http/ws/ws_frame.h"

namespace {

struct Mem {
  std::vector<unsigned char> bytes;
  size_t at = 0;
  int fail_at = -1; /* report an error instead of this byte */
};

int mem_byte(void *ctx, int64_t, int *out) {
  Mem *m = (Mem *)ctx;
  if ((int)m->at == m->fail_at) return -1;
  if (m->at >= m->bytes.size()) return 0;
  *out = m->bytes[m->at++];
  return 1;
}

struct Read {
  int rc;
  vt_ws_frame f;
  std::string err;
  std::string payload() const { return std::string((const char *)f.payload, f.len); }
  ~Read() { free(f.payload); }
};

void read(Mem &m, Read &r) {
  char err[64] = "";
  r.rc = vt_ws_read_frame(mem_byte, &m, 0, &r.f, err, sizeof err);
  r.err = err;
}

std::vector<unsigned char> header_of(size_t len) {
  static const unsigned char mask[4] = {1, 2, 3, 4};
  std::string payload(len, 'x');
  size_t n = 0;
  unsigned char *buf = vt_ws_build_frame(VT_WS_BINARY, payload.data(), len, mask, &n);
  std::vector<unsigned char> v(buf, buf + (n - len));
  free(buf);
  return v;
}

} // namespace

TEST(WsFrame, HeaderSizesAndLengthEncoding) {
  struct Case {
    size_t len;
    std::vector<unsigned char> head;
  } cases[] = {
      {0, {0x82, 0x80, 1, 2, 3, 4}},
      {125, {0x82, 0xFD, 1, 2, 3, 4}},
      {126, {0x82, 0xFE, 0x00, 0x7E, 1, 2, 3, 4}},
      {65535, {0x82, 0xFE, 0xFF, 0xFF, 1, 2, 3, 4}},
      {65536, {0x82, 0xFF, 0, 0, 0, 0, 0, 1, 0, 0, 1, 2, 3, 4}},
  };
  for (auto &c : cases) EXPECT_EQ(header_of(c.len), c.head) << c.len;
}

TEST(WsFrame, EmptyTextFrameAndMasking) {
  const unsigned char mask[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  size_t n = 0;
  unsigned char *buf = vt_ws_build_frame(0x71 /* only the low 4 bits count */, nullptr, 0, mask, &n);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(std::vector<unsigned char>(buf, buf + n), (std::vector<unsigned char>{0x81, 0x80, 0xA1, 0xB2, 0xC3, 0xD4}));
  free(buf);

  buf = vt_ws_build_frame(VT_WS_TEXT, "hello", 5, mask, &n);
  ASSERT_EQ(n, 11u);
  for (int j = 0; j < 5; j++) EXPECT_EQ(buf[6 + j], (unsigned char)("hello"[j] ^ mask[j % 4]));
  /* The reader unmasks what the builder masked. */
  Mem m;
  m.bytes.assign(buf, buf + n);
  free(buf);
  Read r;
  read(m, r);
  ASSERT_EQ(r.rc, 1);
  EXPECT_EQ(r.f.fin, 1);
  EXPECT_EQ(r.f.opcode, VT_WS_TEXT);
  EXPECT_EQ(r.payload(), "hello");
}

TEST(WsFrame, UnmaskedServerFramesAndReservedBits) {
  Mem m;
  m.bytes = {0x71 /* RSV bits, no FIN, text */, 0x03, 'a', 'b', 'c'};
  Read r;
  read(m, r);
  ASSERT_EQ(r.rc, 1);
  EXPECT_EQ(r.f.fin, 0);
  EXPECT_EQ(r.f.opcode, 1);
  EXPECT_EQ(r.payload(), "abc");
}

TEST(WsFrame, MaskedServerFrameCarriesItsKeyAfterTheExtendedLength) {
  const unsigned char mask[4] = {9, 8, 7, 6};
  std::string payload(300, 'q');
  Mem m;
  m.bytes = {0x82, 0xFE, 0x01, 0x2C, 9, 8, 7, 6};
  for (size_t j = 0; j < payload.size(); j++) m.bytes.push_back((unsigned char)(payload[j] ^ mask[j % 4]));
  Read r;
  read(m, r);
  ASSERT_EQ(r.rc, 1);
  EXPECT_EQ(r.payload(), payload);
}

TEST(WsFrame, SixtyFourBitLengthLimit) {
  for (uint64_t len : {(uint64_t)VT_WS_FRAME_MAX, (uint64_t)VT_WS_FRAME_MAX + 1, ~(uint64_t)0}) {
    Mem m;
    m.bytes = {0x82, 0x7F};
    for (int i = 7; i >= 0; i--) m.bytes.push_back((unsigned char)(len >> (8 * i)));
    m.bytes.resize(m.bytes.size() + (len <= VT_WS_FRAME_MAX ? len : 0), 'z');
    Read r;
    read(m, r);
    if (len <= VT_WS_FRAME_MAX) {
      ASSERT_EQ(r.rc, 1);
      EXPECT_EQ(r.f.len, VT_WS_FRAME_MAX);
    } else {
      EXPECT_EQ(r.rc, -1);
      EXPECT_EQ(r.err, "frame too large");
    }
  }
}

TEST(WsFrame, ReaderMessages) {
  struct Case {
    std::vector<unsigned char> bytes;
    int fail_at;
    const char *err;
  } cases[] = {
      {{}, -1, "websocket closed by peer"},
      {{0x81}, -1, "websocket closed by peer"},
      {{0x81, 0x7E, 0x01}, -1, "websocket closed by peer"},
      {{0x81, 0x85, 1, 2}, -1, "websocket closed by peer"},
      {{0x81, 0x05}, 1, "websocket read error"},
      {{0x81, 0xFF, 0, 0}, 3, "websocket read error"},
      {{0x81, 0x05, 'a', 'b'}, -1, "websocket frame truncated"},
      {{0x81, 0x05, 'a', 'b', 'c'}, 3, "websocket frame truncated"},
  };
  for (auto &c : cases) {
    Mem m;
    m.bytes = c.bytes;
    m.fail_at = c.fail_at;
    Read r;
    read(m, r);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.err, c.err) << m.bytes.size() << " bytes, fail at " << c.fail_at;
    EXPECT_EQ(r.f.payload, nullptr);
  }
}

TEST(WsFrame, AcceptValueOfAKey) {
  /* The worked example of the WebSocket protocol, and a key of our own
   * checked against Python's hashlib and base64. */
  struct Case {
    const char *key, *accept;
  } cases[] = {
      {"dGhlIHNhbXBsZSBub25jZQ==", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
      {"AAAAAAAAAAAAAAAAAAAAAA==", "ICX+Yqv66kxgM0FcWaLWlFLwTAI="},
  };
  for (const Case &c : cases) {
    char out[VT_WS_ACCEPT_SIZE];
    vt_ws_accept_value(c.key, out);
    EXPECT_STREQ(out, c.accept) << c.key;
  }
}
