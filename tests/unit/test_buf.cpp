/*
 * Tests the gh_buf growable string and the helpers that write into it or into fixed arrays: a
 * UTF-8-aware bounded copy, URL encoding and JSON string quoting. Buf ties gh_buf_init and
 * gh_buf_free to a scope.
 */
#include <gtest/gtest.h>

#include <string>

#include "github/buf.h"

namespace {

struct Buf {
  gh_buf b;
  Buf() { gh_buf_init(&b); }
  ~Buf() { gh_buf_free(&b); }
};

// No storage is taken before the first add, yet gh_buf_str already gives "", and the destructor's
// second free is harmless.
TEST(GhBuf, FreshBufferIsEmptyAndAllocatesNothing) {
  Buf x;
  EXPECT_STREQ(gh_buf_str(&x.b), "");
  EXPECT_EQ(x.b.data, nullptr);
  gh_buf_free(&x.b);
  EXPECT_EQ(x.b.cap, 0u);
}

// The first add, even of zero bytes, takes 256 bytes, and capacity then doubles with room kept for
// the terminator: 256 bytes need 512, and 5000 bytes need 8192.
TEST(GhBuf, GrowthDoublesFromFirstBlock) {
  struct {
    size_t append;
    uint64_t cap;
  } rows[] = {{0, 256}, {255, 256}, {256, 512}, {511, 512}, {512, 1024}, {5000, 8192}};
  for (auto &r : rows) {
    Buf x;
    std::string s(r.append, 'x');
    ASSERT_EQ(gh_buf_add(&x.b, r.append ? s.data() : "", r.append), 0);
    EXPECT_EQ(x.b.cap, r.cap) << r.append;
    EXPECT_EQ(x.b.len, r.append);
    EXPECT_EQ(gh_buf_str(&x.b)[r.append], 0);
  }
}

// A null string adds nothing, and a freed buffer can be used again without another init.
TEST(GhBuf, AppendsAndReuseAfterFree) {
  Buf x;
  gh_buf_puts(&x.b, "ab");
  gh_buf_putc(&x.b, 'c');
  gh_buf_printf(&x.b, "-%d-%s-%%%02X", 42, "z", 0xAB);
  gh_buf_puts(&x.b, nullptr);
  EXPECT_STREQ(gh_buf_str(&x.b), "abc-42-z-%AB");
  gh_buf_free(&x.b);
  EXPECT_EQ(x.b.data, nullptr);
  EXPECT_EQ(x.b.len, 0u);
  gh_buf_puts(&x.b, "again");
  EXPECT_STREQ(gh_buf_str(&x.b), "again");
}

// dst always ends inside size at the last whole UTF-8 character; size 0 or a null dst writes
// nothing.
TEST(GhCopy, CutsWithoutSplittingCharacters) {
  struct {
    const char *src;
    size_t size;
    const char *want;
  } rows[] = {
      {"abcdef", 4, "abc"},
      {"abc", 1, ""},
      {nullptr, 8, ""},
      {"ab\xC3\xA9", 4, "ab"},          /* é would need bytes 3 and 4: dropped */
      {"ab\xC3\xA9", 5, "ab\xC3\xA9"},  /* fits exactly */
      {"a\xE2\x82\xAC", 3, "a"},        /* € cut after its first byte */
      {"a\xE2\x82\xAC", 4, "a"},        /* € cut after its second byte */
      {"\xF0\x9F\x98\x80z", 4, ""},     /* 4-byte emoji cut after three bytes */
      {"\xF0\x9F\x98\x80z", 5, "\xF0\x9F\x98\x80"},
      {"ab\x80\x80\x80\x80", 5, "ab\x80\x80"}, /* stray continuation bytes are not a sequence */
  };
  for (auto &r : rows) {
    char dst[16];
    memset(dst, 'Z', sizeof dst);
    gh_copy(dst, r.size, r.src);
    EXPECT_STREQ(dst, r.want) << (r.src ? r.src : "(null)") << " size " << r.size;
  }
  gh_copy(nullptr, 4, "x"); /* nothing happens */
  char one = 'Z';
  gh_copy(&one, 0, "x");
  EXPECT_EQ(one, 'Z');
}

// Only letters, digits and -._~ stay as they are; each call appends, and null adds nothing.
TEST(GhUrlEncode, UnreservedStayEverythingElseIsHex) {
  Buf x;
  gh_url_encode("a b/c~", &x.b);
  gh_url_encode("\xC3\xA9+:?&=#%-._", &x.b);
  gh_url_encode(nullptr, &x.b);
  EXPECT_STREQ(gh_buf_str(&x.b), "a%20b%2Fc~%C3%A9%2B%3A%3F%26%3D%23%25-._");
}

// Bytes below 0x20 are escaped but 0x7f and / are not; each byte of a broken UTF-8 sequence
// becomes one U+FFFD.
TEST(GhJsonStr, EscapesAndRepairs) {
  struct {
    const char *src;
    const char *want;
  } rows[] = {
      {nullptr, "\"\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t\x01\x1b\x7f/", "\"\\n\\r\\t\\u0001\\u001b\x7f/\""},
      {"\xC3\xA9", "\"\xC3\xA9\""},
      {"x\xC3", "\"x\xEF\xBF\xBD\""},
      {"\xC3" "A", "\"\xEF\xBF\xBD" "A\""},
      {"\x80", "\"\xEF\xBF\xBD\""},
      {"\xF8\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xE2\x82" "x", "\"\xEF\xBF\xBD\xEF\xBF\xBDx\""},
      {"\xC0\x80", "\"\xC0\x80\""}, /* overlong forms pass */
  };
  for (auto &r : rows) {
    Buf x;
    EXPECT_EQ(gh_json_str(&x.b, r.src), 0);
    EXPECT_STREQ(gh_buf_str(&x.b), r.want) << (r.src ? r.src : "(null)");
  }
}

}  // namespace
