#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/utf8.h"

TEST(Utf8, ValidityFollowsTheStrictReader) {
  struct {
    std::string s;
    int valid;
  } rows[] = {
      {"plain", 1},          {"\xC3\xA9", 1},       {"\xE2\x82\xAC", 1},    {"\xF0\x9F\x98\x80", 1},
      {"\xC3", 0},           {"\x80", 0},           {"\xC0\x80", 0},        {"\xED\xA0\x80", 0},
      {"\xF4\x90\x80\x80", 0}, {"\xE2\x82", 0},     {std::string("a\0b", 3), 1},
  };
  for (auto &r : rows) EXPECT_EQ(vt_utf8_valid(r.s.data(), r.s.size()), r.valid) << r.s;
}

TEST(Utf8, SanitizeReplacesEachBadByte) {
  std::string in = "ok\xC3\xA9-\xE2\x82-\xFF";
  size_t len = 0;
  char *out = vt_utf8_sanitize(in.data(), in.size(), &len);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(out, len), "ok\xC3\xA9-\xEF\xBF\xBD\xEF\xBF\xBD-\xEF\xBF\xBD");
  EXPECT_TRUE(vt_utf8_valid(out, len));
  free(out);
}
