/*
 * Table-driven checks of the runtime's query-string helpers. vt_query_get finds the first pair
 * whose name matches exactly, percent-decodes its value and cuts it to the buffer. vt_query_or and
 * vt_theme_from_query add fallbacks on top of that lookup, and vt_ieq compares ASCII
 * case-insensitively.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/runtime.h"

TEST(QueryGet, FindsDecodesAndCuts) {
  // Rows cover the decoding rules: "+" becomes a space while "%2b" stays a plus, and incomplete or
  // non-hex escapes such as "%4" or "%G1" pass through literally. A decoded %00 ends the C string.
  // Size 4 keeps three characters plus the terminator, and a percent-encoded "=" in a name never
  // matches a literal "=".
  struct {
    const char *query, *name;
    size_t size;
    int found;
    const char *value;
  } rows[] = {
      {"a=1&b=2&b=3", "b", 16, 1, "2"},
      {"a=1&b=2&b=3", "B", 16, 0, ""},
      {"a=", "a", 16, 1, ""},
      {"embed", "embed", 16, 0, ""},
      {"x=1&", "y", 16, 0, ""},
      {"x=1&&y=2", "y", 16, 1, "2"},
      {"&&&", "y", 16, 0, ""},
      {"v=%41%2b+x", "v", 16, 1, "A+ x"},
      {"v=%4", "v", 16, 1, "%4"},
      {"v=%G1", "v", 16, 1, "%G1"},
      {"v=%4&w=1", "v", 16, 1, "%4"},
      {"v=abcdef", "v", 4, 1, "abc"},
      {"v=a%00b", "v", 16, 1, "a"},
      {"a%3D=1", "a=", 16, 0, ""},
      {"ab=1&a=2", "a", 16, 1, "2"},
      {nullptr, "a", 16, 0, ""},
      {"", "a", 16, 0, ""},
  };
  for (auto &r : rows) {
    // Seeding with "junk" proves that a miss still writes an empty string instead of leaving the
    // old contents.
    char out[16] = "junk";
    EXPECT_EQ(vt_query_get(r.query, r.name, out, r.size), r.found) << r.query;
    EXPECT_STREQ(out, r.value) << (r.query ? r.query : "(null)");
  }
}

TEST(QueryOr, EmptyValueTakesFallback) {
  char out[8];
  EXPECT_STREQ(vt_query_or("a=&b=2", "a", out, sizeof out, "fb"), "fb");
  EXPECT_STREQ(vt_query_or("a=&b=2", "b", out, sizeof out, "fb"), "2");
  EXPECT_STREQ(vt_query_or("b=2", "a", out, sizeof out, nullptr), "");
  // The fallback is cut to the buffer too: size 3 leaves "fa" plus the terminator.
  EXPECT_STREQ(vt_query_or("b=2", "a", out, 3, "fallback"), "fa");
}

TEST(Theme, QueryThenFallback) {
  struct {
    const char *query, *fallback, *want;
  } rows[] = {
      {"theme=LIGHT", "dark", "light"}, {"theme=blue", "dark", "dark"}, {nullptr, "Light", "light"},
      {nullptr, nullptr, "dark"},       {"theme=Dark", "light", "dark"}, {"theme=blue", "light", "light"},
  };
  // Values are lowercased and only light or dark are taken. Anything else uses the fallback, also
  // lowercased, and a null fallback gives "dark".
  for (auto &r : rows) EXPECT_STREQ(vt_theme_from_query(r.query, r.fallback), r.want);
}

TEST(Ieq, AsciiCaseOnly) {
  EXPECT_EQ(vt_ieq("POST", "post"), 1);
  EXPECT_EQ(vt_ieq("POST", "POSTS"), 0);
  EXPECT_EQ(vt_ieq(nullptr, "x"), 0);
  EXPECT_EQ(vt_ieq("", ""), 1);
  // Bytes above 0x7F are compared as they are, so two differing high bytes never match.
  EXPECT_EQ(vt_ieq("\xC3\xA9", "\xC3\x89"), 0);
}
