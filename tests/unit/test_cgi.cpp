/* CGI headers, JSON error answers, the password header, the bounded copy,
 * the embed rule and the HTML shell. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "cgi/cgi.h"

namespace {

// Flushing before and after keeps earlier buffered output out of the capture and makes sure
// everything f printed through stdio gets in.
template <typename F>
std::string captured(F f) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Sets the variable, or removes it when the value is null; the destructor always unsets it, so a
// value set earlier is not restored.
struct EnvGuard {
  std::string name;
  EnvGuard(const char *n, const char *v) : name(n) {
    if (v)
      setenv(n, v, 1);
    else
      unsetenv(n);
  }
  ~EnvGuard() { unsetenv(name.c_str()); }
};

// No Status line is written for 200 or 0, a null type becomes text/plain, and codes without a
// reason phrase of their own, such as 201 and 503, say Error.
TEST(CgiHeader, StatusLinesAndReasons) {
  struct {
    long status;
    const char *type;
    const char *want;
  } cases[] = {
      {500, nullptr, "Status: 500 Error\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"},
      {200, "text/html; charset=utf-8", "Content-Type: text/html; charset=utf-8\r\n\r\n"},
      {0, nullptr, "Content-Type: text/plain; charset=utf-8\r\n\r\n"},
      {400, "a/b", "Status: 400 Bad Request\r\nContent-Type: a/b\r\n\r\n"},
      {401, "a/b", "Status: 401 Unauthorized\r\nContent-Type: a/b\r\n\r\n"},
      {403, "a/b", "Status: 403 Forbidden\r\nContent-Type: a/b\r\n\r\n"},
      {404, "a/b", "Status: 404 Not Found\r\nContent-Type: a/b\r\n\r\n"},
      {405, "a/b", "Status: 405 Method Not Allowed\r\nContent-Type: a/b\r\n\r\n"},
      {503, "a/b", "Status: 503 Error\r\nContent-Type: a/b\r\n\r\n"},
      {201, "a/b", "Status: 201 Error\r\nContent-Type: a/b\r\n\r\n"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(captured([&] { vt_cgi_header(c.status, c.type); }), c.want) << c.status;
}

// A null message becomes "error", quotes and newlines are escaped, and the body ends with a
// newline.
TEST(JsonError, WholeAnswer) {
  EXPECT_EQ(captured([] { vt_json_error(nullptr, 400); }),
            "Status: 400 Bad Request\r\nContent-Type: application/json; charset=utf-8\r\n\r\n"
            "{\"ok\":false,\"error\":\"error\"}\n");
  EXPECT_EQ(captured([] { vt_json_error("could not \"write\"\n/x", 500); }),
            "Status: 500 Error\r\nContent-Type: application/json; charset=utf-8\r\n\r\n"
            "{\"ok\":false,\"error\":\"could not \\\"write\\\"\\n/x\"}\n");
}

TEST(JsonError, UnserialisableMessageFallsBack) {
  /* Not UTF-8: the writer refuses it and the fixed line takes its place. */
  EXPECT_EQ(captured([] { vt_json_error("bad \xff byte", 400); }),
            "Status: 400 Bad Request\r\nContent-Type: application/json; charset=utf-8\r\n\r\n"
            "{\"ok\":false,\"error\":\"serialize failed\"}\n");
}

// The header carries BOT_PASSWORD with CR and LF removed and at most 255 of its bytes; an unset or
// empty variable gives an empty string.
TEST(HdrPwd, Cases) {
  char buf[300];
  {
    EnvGuard g("BOT_PASSWORD", "se\ncr\r\net");
    vt_hdr_pwd(buf);
    EXPECT_STREQ(buf, "X-Bot-Password: secret\r\n");
  }
  {
    EnvGuard g("BOT_PASSWORD", nullptr);
    std::strcpy(buf, "junk");
    vt_hdr_pwd(buf);
    EXPECT_STREQ(buf, "");
  }
  {
    EnvGuard g("BOT_PASSWORD", "");
    std::strcpy(buf, "junk");
    vt_hdr_pwd(buf);
    EXPECT_STREQ(buf, "");
  }
  {
    std::string longpwd(400, 'p');
    EnvGuard g("BOT_PASSWORD", longpwd.c_str());
    vt_hdr_pwd(buf);
    EXPECT_EQ(std::string(buf), "X-Bot-Password: " + std::string(255, 'p') + "\r\n");
  }
}

// Size 0 writes nothing, a null source gives "", and the cut never splits a UTF-8 sequence.
TEST(Copy, Cases) {
  char d[4] = {'x', 'x', 'x', 'x'};
  vt_copy(d, 0, "abc");
  EXPECT_EQ(d[0], 'x');
  vt_copy(d, sizeof d, nullptr);
  EXPECT_STREQ(d, "");
  vt_copy(d, sizeof d, "abcdef");
  EXPECT_STREQ(d, "abc");
  vt_copy(d, sizeof d, "ab");
  EXPECT_STREQ(d, "ab");
  vt_copy(d, 1, "ab");
  EXPECT_STREQ(d, "");
  vt_copy(d, sizeof d, "a\xE2\x82\xAC"); /* the euro sign would be cut after two bytes */
  EXPECT_STREQ(d, "a");
}

// Only the lowercase key counts, its value is percent-decoded, and the value must be exactly 1 or
// true, where true may be in any letter case.
TEST(Embedded, QueryRule) {
  struct {
    const char *q;
    int want;
  } cases[] = {
      {"embed=true", 1}, {"embed=TRUE", 1}, {"embed=1", 1},  {"x=2&embed=%31", 1},
      {"embed=2", 0},    {"embed", 0},      {"embed=", 0},   {"embed=1x", 0},
      {"embed=yes", 0},  {"", 0},           {"Embed=1", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(vt_is_embedded(c.q), c.want) << c.q;
  EXPECT_EQ(vt_is_embedded(nullptr), 0);
}

TEST(HtmlHead, ShellInOrder) {
  std::string out = captured([] { vt_html_head(nullptr); });
  const std::string start =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  // Checks the size of the expected literal itself, so an edit to it fails here instead of as a
  // shifted comparison.
  ASSERT_EQ(start.size(), 132u);
  ASSERT_EQ(out.compare(0, start.size(), start), 0);
  std::string rest = out.substr(start.size());
  // A null title gives "connector", and the prepaint script comes before the style block.
  std::string want = std::string("<title>connector</title>\n") + VT_THEME_PREPAINT_JS + "<style>" +
                     VT_THEME_CSS + "</style>\n</head>\n<body>\n";
  EXPECT_EQ(rest, want);

  // The title is written without HTML escaping.
  std::string titled = captured([] { vt_html_head("a <b> title"); });
  EXPECT_NE(titled.find("<title>a <b> title</title>\n"), std::string::npos);
}

TEST(HtmlHead, HandoffScriptWhole) {
  EXPECT_EQ(captured([] { vt_html_handoff_script(); }), VT_THEME_HANDOFF_JS);
  // Both scripts bring their own script tags, while the CSS is wrapped by vt_html_head and so must
  // not hold a style tag.
  EXPECT_EQ(std::strncmp(VT_THEME_HANDOFF_JS, "<script>", 8), 0);
  EXPECT_EQ(std::strncmp(VT_THEME_PREPAINT_JS, "<script>", 8), 0);
  EXPECT_EQ(std::strstr(VT_THEME_CSS, "<style"), nullptr);
}

}  // namespace
