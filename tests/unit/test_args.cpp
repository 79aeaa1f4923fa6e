/*
 * Tests the readers that take one named member from a JSON argument string, as a bounded string,
 * an int64 or unbounded text, along with the safe_name check and the jstr, jint and put_field
 * helpers over a parsed yyjson root. Each test walks a table, starts its outputs with junk or a
 * sentinel, and checks the return code, the output and the error together. The readers share one
 * code scheme: 1 when a value is found, 0 when it is missing or unusable, and -1 when the
 * arguments are not valid JSON.
 */
#include <gtest/gtest.h>

#include <string>

#include "github/tools/args.h"
#include "runtime/json.h"

// Strings and integers count as values, with integers written in decimal; reals, booleans, empty
// strings and non-object roots count as missing. With duplicate keys the first one wins, even when
// it is null.
TEST(ArgStr, ValuesMissingAndErrors) {
  struct {
    const char *args, *name;
    int required;
    int rc;
    const char *value, *err;
  } rows[] = {
      {"{\"owner\":\"octo\"}", "owner", 1, 1, "octo", ""},
      {"{\"owner\":42}", "owner", 1, 1, "42", ""},
      {"{\"owner\":-3}", "owner", 1, 1, "-3", ""},
      {"{\"owner\":1.5}", "owner", 1, 0, "", "missing required argument 'owner'"},
      {"{\"owner\":true}", "owner", 1, 0, "", "missing required argument 'owner'"},
      {"{\"owner\":\"\"}", "owner", 1, 0, "", "missing required argument 'owner'"},
      {"{\"owner\":\"\"}", "owner", 0, 0, "", ""},
      {"{\"owner\":null,\"owner\":\"x\"}", "owner", 1, 0, "", "missing required argument 'owner'"},
      {"{\"owner\":\"a\",\"owner\":\"b\"}", "owner", 1, 1, "a", ""},
      {"\"owner\"", "owner", 1, 0, "", "missing required argument 'owner'"},
      {"[1]", "owner", 1, 0, "", "missing required argument 'owner'"},
      {"", "owner", 1, 0, "", "missing required argument 'owner'"},
      {nullptr, "owner", 1, 0, "", "missing required argument 'owner'"},
      {"{bad", "owner", 1, -1, "", "arguments are not valid JSON"},
      {"{\"owner\":\"abcdefghijkl\"}", "owner", 1, 1, "abcdefg", ""},
      {"{\"owner\":\"abcdef\xC3\xA9\"}", "owner", 1, 1, "abcdef", ""},
  };
  for (auto &r : rows) {
    // dst holds 8 bytes, so a 12-letter value keeps 7, and six ASCII bytes followed by a two-byte
    // character keep only the six; the junk start shows that dst is set to "" whenever no value
    // comes back.
    char dst[8] = "junk", err[64] = "";
    EXPECT_EQ(gh_arg_str(r.args, r.name, dst, sizeof dst, r.required, err, sizeof err), r.rc)
        << (r.args ? r.args : "(null)");
    EXPECT_STREQ(dst, r.value) << (r.args ? r.args : "(null)");
    EXPECT_STREQ(err, r.err) << (r.args ? r.args : "(null)");
  }
  // A 10-byte error buffer takes the message cut to 9 bytes, and null buffers of size 0 are
  // accepted.
  char small[10];
  EXPECT_EQ(gh_arg_str("{}", "owner", nullptr, 0, 1, small, sizeof small), 0);
  EXPECT_STREQ(small, "missing r");
  EXPECT_EQ(gh_arg_str("{}", "owner", nullptr, 0, 1, nullptr, 0), 0);
}

// A numeric string may have a leading space, but trailing text or a trailing space, an empty
// string and a real such as 12.0 are refused. Values beyond int64 saturate: 18446744073709551615
// reads as INT64_MAX.
TEST(ArgInt, IntegersAndNumericStrings) {
  struct {
    const char *args;
    int rc;
    int64_t value;
  } rows[] = {
      {"{\"number\":12}", 1, 12},
      {"{\"number\":\"12\"}", 1, 12},
      {"{\"number\":\" 12\"}", 1, 12},
      {"{\"number\":\"-7\"}", 1, -7},
      {"{\"number\":\"12abc\"}", 0, 0},
      {"{\"number\":\"12 \"}", 0, 0},
      {"{\"number\":\"\"}", 0, 0},
      {"{\"number\":12.0}", 0, 0},
      /* Nothing wraps into range: the whole value reaches the caller. */
      {"{\"number\":4294967297}", 1, 4294967297LL},
      {"{\"number\":-4294967295}", 1, -4294967295LL},
      {"{\"number\":-1}", 1, -1},
      {"{\"number\":\"99999999999\"}", 1, 99999999999LL},
      {"{\"number\":\"-99999999999\"}", 1, -99999999999LL},
      {"{\"number\":18446744073709551615}", 1, INT64_MAX},
      {"{\"number\":-9223372036854775808}", 1, INT64_MIN},
      {"{\"number\":\"99999999999999999999\"}", 1, INT64_MAX},
      {"{\"number\":\"-99999999999999999999\"}", 1, INT64_MIN},
      {"{\"number\":null}", 0, 0},
      {"nope", -1, 0},
  };
  for (auto &r : rows) {
    // The sentinel 55 shows that the output is set to 0 whenever no value is read, including when
    // the JSON is invalid.
    int64_t v = 55;
    char err[64] = "";
    EXPECT_EQ(gh_arg_int(r.args, "number", &v, 1, err, sizeof err), r.rc) << r.args;
    EXPECT_EQ(v, r.value) << r.args;
    if (r.rc == 0) {
      EXPECT_STREQ(err, "missing required argument 'number'");
    }
  }
}

// The text goes into a growing gh_buf, so a 70000-byte value arrives whole; an integer comes back
// as its text, and a required empty string still counts as missing.
TEST(ArgText, WholeValueWithoutCut) {
  std::string big(70000, 'x');
  std::string args = "{\"body\":\"" + big + "\",\"n\":-3,\"e\":\"\"}";
  struct {
    const char *name;
    int required;
    int rc;
    std::string value;
    const char *err;
  } rows[] = {
      {"body", 1, 1, big, ""},
      {"n", 1, 1, "-3", ""},
      {"e", 1, 0, "", "missing required argument 'e'"},
      {"none", 0, 0, "", ""},
  };
  for (auto &r : rows) {
    gh_buf b;
    gh_buf_init(&b);
    char err[64] = "";
    EXPECT_EQ(gh_arg_text(args.c_str(), r.name, &b, r.required, err, sizeof err), r.rc) << r.name;
    EXPECT_EQ(std::string(gh_buf_str(&b)), r.value) << r.name;
    EXPECT_STREQ(err, r.err) << r.name;
    gh_buf_free(&b);
  }
  gh_buf b;
  gh_buf_init(&b);
  char err[64] = "";
  EXPECT_EQ(gh_arg_text("{", "body", &b, 1, err, sizeof err), -1);
  EXPECT_STREQ(err, "arguments are not valid JSON");
  gh_buf_free(&b);
}

// Every byte must be printable ASCII outside a denied set, and no slash-separated segment may be
// exactly . or ..; dots inside a segment and empty segments pass. A name that breaks both rules,
// as "../a b" does, gets the character error.
TEST(SafeName, AllowedBytes) {
  struct {
    const char *name;
    int rc;
    const char *err;
  } rows[] = {
      {"octo-cat.js", 0, ""},
      {"a/b", 0, ""},
      {"a.b", 0, ""},
      {"..a", 0, ""},
      {"a..", 0, ""},
      {"a/.b/c.", 0, ""},
      {"...", 0, ""},
      {"a//b", 0, ""},
      {"..", -1, "name contains a . or .. path segment"},
      {".", -1, "name contains a . or .. path segment"},
      {"a/../b", -1, "name contains a . or .. path segment"},
      {"a/./b", -1, "name contains a . or .. path segment"},
      {"../x", -1, "name contains a . or .. path segment"},
      {"x/..", -1, "name contains a . or .. path segment"},
      {"x/.", -1, "name contains a . or .. path segment"},
      {"/..", -1, "name contains a . or .. path segment"},
      {"../a b", -1, "name contains characters not allowed by GitHub"},
      {"x$(y)=z@[w]^_`{|}~!,;:*+", 0, ""},
      {"", -1, "empty name argument"},
      {nullptr, -1, "empty name argument"},
      {"a b", -1, "name contains characters not allowed by GitHub"},
      {"a#b", -1, "name contains characters not allowed by GitHub"},
      {"a?b", -1, "name contains characters not allowed by GitHub"},
      {"caf\xC3\xA9", -1, "name contains characters not allowed by GitHub"},
      {"a\x7f", -1, "name contains characters not allowed by GitHub"},
      {"a\\b", -1, "name contains characters not allowed by GitHub"},
  };
  for (auto &r : rows) {
    char err[64] = "";
    EXPECT_EQ(safe_name(r.name, err, sizeof err), r.rc) << (r.name ? r.name : "(null)");
    EXPECT_STREQ(err, r.err);
  }
  // Every one-byte name is tried: only 0x21 to 0x7E pass, minus the listed punctuation and the
  // dot, which on its own is a . segment.
  for (int c = 1; c < 256; c++) {
    char name[2] = {(char)c, 0};
    bool ok = c >= 0x21 && c <= 0x7E && !strchr("\"#%&'<>?\\", c) && c != '.';
    EXPECT_EQ(safe_name(name, nullptr, 0), ok ? 0 : -1) << c;
  }
}

// Absent members, a null root or a wrongly typed member read as "" or 0, and duplicate keys
// resolve to the first. put_field writes "label: value" lines only for non-empty strings, and a
// newline in the value is written as it is.
TEST(Members, LookupAndFieldLines) {
  const char *json =
      "{\"s\":\"x\",\"n\":5,\"neg\":-2,\"r\":1.5,\"e\":\"\",\"nul\":null,\"s\":\"second\","
      "\"nl\":\"a\\nb\",\"big\":18446744073709551615}";
  vt_doc_ptr doc(yyjson_read(json, strlen(json), 0));
  yyjson_val *root = yyjson_doc_get_root(doc.get());
  EXPECT_STREQ(jstr(root, "s"), "x");
  EXPECT_STREQ(jstr(root, "n"), "");
  EXPECT_STREQ(jstr(nullptr, "s"), "");
  EXPECT_EQ(jint(root, "n"), 5);
  EXPECT_EQ(jint(root, "neg"), -2);
  EXPECT_EQ(jint(root, "r"), 0);
  EXPECT_EQ(jint(root, "s"), 0);
  EXPECT_EQ(jint(nullptr, "n"), 0);

  gh_buf b;
  gh_buf_init(&b);
  put_field(&b, root, "n", "num");
  put_field(&b, root, "e", "empty");
  put_field(&b, root, "nul", "null");
  put_field(&b, root, "missing", "missing");
  put_field(&b, root, "s", "state");
  put_field(&b, root, "nl", "text");
  EXPECT_STREQ(gh_buf_str(&b), "state: x\ntext: a\nb\n");
  gh_buf_free(&b);

  // The value is 510 bytes followed by a two-byte character, and the line keeps only the 510
  // bytes, so the cut drops that character whole instead of splitting it.
  std::string long_value = "{\"t\":\"" + std::string(510, 'a') + "\xC3\xA9\"}";
  vt_doc_ptr long_doc(yyjson_read(long_value.data(), long_value.size(), 0));
  gh_buf_init(&b);
  put_field(&b, yyjson_doc_get_root(long_doc.get()), "t", "title");
  EXPECT_EQ(std::string(gh_buf_str(&b)), "title: " + std::string(510, 'a') + "\n");
  gh_buf_free(&b);
}
