/* The hint line after an upstream error line: the rules at a fixed clock,
 * the cleaning of header values, the scope sets and the sign-on host check. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "github/api.h"
#include "github/hint.h"
#include "github/upstream.h"

namespace {

/* 2026-12-13 12:00:00 UTC. */
const int64_t NOW = 1797163200;

// With token set, a fixed token string is stored and has_token raised; the hint rules use
// has_token to choose between token and no-token wording.
gh_config config(const char *base, bool token) {
  gh_config c{};
  snprintf(c.api_base, sizeof c.api_base, "%s", base);
  if (token) snprintf(c.token, sizeof c.token, "ghp_x");
  c.has_token = token ? 1 : 0;
  return c;
}

struct header {
  gh_hint_header which;
  const char *value;
};

// Sets only the listed headers and marks each one present, so a header given as empty (such as
// GH_HDR_SCOPES below) differs from one that is absent.
gh_answer_headers headers(const std::vector<header> &list) {
  gh_answer_headers h{};
  for (const header &e : list) {
    snprintf(h.value[e.which], sizeof h.value[e.which], "%s", e.value);
    h.present[e.which] = true;
  }
  return h;
}

std::string hint(int status, const std::vector<header> &list, bool token, const char *path,
                 const char *base = "https://api.github.com") {
  gh_config cfg = config(base, token);
  gh_answer_headers h = headers(list);
  char out[1024];
  // Filling out with 'x' bytes makes a call that leaves out unterminated or stale show up in the
  // result.
  memset(out, 'x', sizeof out);
  int rc = gh_error_hint(status, &h, &cfg, path, NOW, out, sizeof out);
  // The return must be 1 exactly when a non-empty hint was written, and 0 when out is left empty.
  EXPECT_EQ(rc, out[0] ? 1 : 0);
  return out;
}

}  // namespace

TEST(Hint, RulesInOrderOfPrecedence) {
  // The sign-on hint includes the URL only when the header carries one after "url="; "required"
  // alone gets the short wording, and a partial-results value gets no hint.
  const char *sso = "required; url=https://github.com/orgs/acme/sso?authorization_request=ABC";
  const char *sso_hint =
      "hint: an organisation requires single sign-on for this token; authorise it at "
      "https://github.com/orgs/acme/sso?authorization_request=ABC";
  // The reset is 3600 seconds after NOW, so it shows as one hour on from NOW and "in 60 min"; the
  // resource name, when present, is added in parentheses.
  std::vector<header> limit = {{GH_HDR_RATE_REMAINING, "0"}, {GH_HDR_RATE_RESET, "1797166800"}};
  std::vector<header> limit_core = limit;
  limit_core.push_back({GH_HDR_RATE_RESOURCE, "core"});
  std::vector<header> all = limit_core;
  all.push_back({GH_HDR_SSO, sso});
  all.push_back({GH_HDR_PERMISSIONS, "issues=write"});
  // Carries both a permissions header and a scope mismatch: on 404 the permissions hint wins, and
  // on 422 no hint is given at all.
  std::vector<header> perms_and_scopes = {{GH_HDR_PERMISSIONS, "issues=write"},
                                          {GH_HDR_SCOPES, ""},
                                          {GH_HDR_ACCEPTED_SCOPES, "repo"}};
  // Cases run from the highest rule to the lowest. Sign-on beats everything, even on a 500 with no
  // token. The rate-limit hint needs remaining 0 and a numeric reset, and applies on 403 and 429
  // but not 404. The scope hint needs both scope headers and no scope in common after trimming.
  // The 401 and 404 wordings depend on has_token and on whether the path is code search or a
  // repository.
  struct Case {
    int status;
    std::vector<header> h;
    bool token;
    const char *path;
    std::string want;
  } cases[] = {
      {403, all, true, "/repos/o/r", sso_hint},
      {500, {{GH_HDR_SSO, sso}}, false, "/user", sso_hint},
      {403, {{GH_HDR_SSO, "required"}}, true, "/user", "hint: an organisation requires single sign-on for this token"},
      {403, {{GH_HDR_SSO, "partial-results; organizations=1,2"}}, true, "/user", ""},
      {403, limit_core, true, "/repos/o/r", "hint: rate limit reached (core); it resets at 13:00:00 UTC, in 60 min"},
      {429, limit, false, "/user",
       "hint: rate limit reached; it resets at 13:00:00 UTC, in 60 min \xE2\x80\x94 a saved token raises the limit"},
      {404, limit, true, "/user", ""},
      {403, {{GH_HDR_RATE_REMAINING, "1"}, {GH_HDR_RATE_RESET, "1797166800"}}, true, "/user", ""},
      {403, {{GH_HDR_RATE_REMAINING, "0"}, {GH_HDR_RATE_RESET, "soon"}}, true, "/user", ""},
      {403, {{GH_HDR_RATE_REMAINING, "0"}}, true, "/user", ""},
      {404, perms_and_scopes, true, "/repos/o/r", "hint: the token needs these permissions: issues=write"},
      {422, perms_and_scopes, true, "/repos/o/r", ""},
      {403, {{GH_HDR_SCOPES, "read:org, gist"}, {GH_HDR_ACCEPTED_SCOPES, "repo, public_repo"}}, true, "/user",
       "hint: the token has scopes [read:org, gist]; this call needs one of [repo, public_repo]"},
      {403, {{GH_HDR_SCOPES, ""}, {GH_HDR_ACCEPTED_SCOPES, "repo"}}, true, "/user",
       "hint: the token has scopes []; this call needs one of [repo]"},
      {403, {{GH_HDR_SCOPES, "gist,repo"}, {GH_HDR_ACCEPTED_SCOPES, " repo "}}, true, "/user", ""},
      {403, {{GH_HDR_ACCEPTED_SCOPES, "repo"}}, true, "/user", ""},
      {401, {}, true, "/search/code?q=x",
       "hint: GitHub refused the token (expired, revoked or mistyped); save a new one on the settings page"},
      {401, {}, false, "/search/code?q=x&per_page=10", "hint: code search needs a token; save one on the settings page"},
      {401, {}, false, "/repos/o/r", ""},
      {404, {}, true, "/repos/o/r/pulls/7", "hint: the repository does not exist, or the token cannot see it "
                                            "(private repositories need access for this token)"},
      {404, {}, false, "/repos/o/r", ""},
      {404, {}, true, "/search/code?q=x", ""},
      {403, {}, true, "/repos/o/r", ""},
  };
  // Each failure reports status and path, since several cases share a status.
  for (auto &c : cases)
    EXPECT_EQ(hint(c.status, c.h, c.token, c.path), c.want) << c.status << " " << c.path;
}

// Minutes round up from NOW: 1 s ahead gives 1 min, 60 s gives 1, 61 s gives 2, and 86399 s gives
// 1440. A reset at or before NOW gives 0 min, and the clock time is the reset's own time of day in
// UTC, so 0 gives 00:00:00.
TEST(Hint, MinutesRoundUpFromTheClock) {
  struct Case {
    const char *reset;
    std::string when;
  } cases[] = {
      {"1797163201", "12:00:01 UTC, in 1 min"},   {"1797163260", "12:01:00 UTC, in 1 min"},
      {"1797163261", "12:01:01 UTC, in 2 min"},   {"1797163200", "12:00:00 UTC, in 0 min"},
      {"1797160000", "11:06:40 UTC, in 0 min"},   {"1797249599", "11:59:59 UTC, in 1440 min"},
      {"0", "00:00:00 UTC, in 0 min"},
  };
  // The reset must be a plain run of digits in range: a negative, a trailing letter, an empty
  // value, a 13-digit number and a decimal all give no hint.
  for (auto &c : cases)
    EXPECT_EQ(hint(403, {{GH_HDR_RATE_REMAINING, "0"}, {GH_HDR_RATE_RESET, c.reset}}, true, "/user"),
              "hint: rate limit reached; it resets at " + c.when)
        << c.reset;
  /* Not a Unix time: no rate-limit hint. */
  for (const char *reset : {"-5", "12ab", "", "9999999999999", "1.5"})
    EXPECT_EQ(hint(403, {{GH_HDR_RATE_REMAINING, "0"}, {GH_HDR_RATE_RESET, reset}}, true, "/user"), "") << reset;
}

// gh_hint_value returns 1 when it had to cut. It trims blanks at both ends and turns C0 controls,
// DEL, the listed Unicode breaks and bidi controls into spaces (trimmed again at the ends), and it
// replaces an invalid byte with the three-byte replacement character. Values are cut at 200 bytes.
TEST(Hint, ValuesAreFlattenedTrimmedAndCut) {
  struct Case {
    std::string raw;
    std::string want;
    int cut;
  } cases[] = {
      {"issues=write", "issues=write", 0},
      {"  issues=write\t ", "issues=write", 0},
      {"a\nb\rc\x1b[2J\x7f" "d", "a b c [2J d", 0},
      {"a\xff" "b", "a\xEF\xBF\xBD" "b", 0},
      // Unicode line breaks, C1 controls and bidi controls too.
      {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\xC2\x85" "d\xC2\x9B" "e\xE2\x80\xAE" "f\xE2\x81\xA6" "g",
       "a b c d e f g", 0},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD" "x\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9\xC2\x80",
       "x", 0},
      // Neighbours of those stay: U+2027, U+202F, U+2065, U+206A, U+00A0.
      {"\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xC2\xA0",
       "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xC2\xA0", 0},
      {std::string(200, 'a'), std::string(200, 'a'), 0},
      {std::string(201, 'a'), std::string(200, 'a'), 1},
      {"x" + std::string(300, '\xC3') , "", 1},
  };
  // Each lone lead byte becomes a three-byte replacement, so after the one-byte "x" there is room
  // for 66 of them (1 + 198 = 199 bytes); a 67th would reach 202 and is left out whole.
  cases[9].want = "x";
  for (int i = 0; i < 66; i++) cases[9].want += "\xEF\xBF\xBD";
  for (auto &c : cases) {
    char out[GH_HINT_SHOWN_MAX + 1];
    EXPECT_EQ(gh_hint_value(c.raw.c_str(), out, sizeof out), c.cut) << c.raw;
    EXPECT_EQ(std::string(out), c.want) << c.raw;
  }
  /* 500 bytes of two-byte characters after one byte: byte 200 falls inside
   * a character, which is dropped whole. */
  std::string raw = "x";
  for (int i = 0; i < 250; i++) raw += "\xC3\xA9";
  char out[GH_HINT_SHOWN_MAX + 1];
  EXPECT_EQ(gh_hint_value(raw.c_str(), out, sizeof out), 1);
  EXPECT_EQ(strlen(out), 199u);
  // An 8-byte buffer takes 7 bytes of text: the "x" and three whole two-byte characters; a fourth
  // would need 9.
  char small[8];
  EXPECT_EQ(gh_hint_value(raw.c_str(), small, sizeof small), 1);
  EXPECT_STREQ(small, "x\xC3\xA9\xC3\xA9\xC3\xA9");
}

// Both arguments are comma lists whose items are trimmed and compared exactly, so public_repo does
// not share with repo. Empty items never match, and a null list shares nothing.
TEST(Hint, ScopesInCommon) {
  EXPECT_EQ(gh_scopes_share("repo, gist", "gist"), 1);
  EXPECT_EQ(gh_scopes_share("repo,gist", " read:org ,  gist "), 1);
  EXPECT_EQ(gh_scopes_share("public_repo", "repo"), 0);
  EXPECT_EQ(gh_scopes_share("", "repo"), 0);
  EXPECT_EQ(gh_scopes_share(", ,", ", ,"), 0);
  EXPECT_EQ(gh_scopes_share("repo", nullptr), 0);
}

TEST(Hint, SignOnUrlOnlyOnTheApisOwnHostFamily) {
  struct Case {
    const char *url;
    const char *base;
    int ok;
  } cases[] = {
      {"https://github.com/orgs/acme/sso?authorization_request=ABC", "https://api.github.com", 1},
      {"https://GitHub.com/orgs/acme/sso", "https://api.github.com", 1},
      {"https://api.github.com/orgs/acme/sso", "https://api.github.com", 1},
      {"https://github.com:443/orgs/acme/sso", "https://api.github.com", 1},
      {"https://github.com:8443/orgs/acme/sso", "https://api.github.com", 0},
      {"http://github.com/orgs/acme/sso", "https://api.github.com", 0},
      {"https://github.com.evil.example/orgs", "https://api.github.com", 0},
      {"https://evil.example/github.com", "https://api.github.com", 0},
      {"https://github.com@evil.example/orgs", "https://api.github.com", 0},
      {"https://gist.github.com/orgs", "https://api.github.com", 0},
      {"https://github.com/orgs/a b", "https://api.github.com", 0},
      {"https:///orgs", "https://api.github.com", 0},
      {"https://ghe.example.com/orgs/acme/sso", "https://ghe.example.com/api/v3", 1},
      {"https://github.com/orgs/acme/sso", "https://ghe.example.com/api/v3", 0},
      {"https://example.com/orgs/acme/sso", "https://ghe.example.com/api/v3", 0},
      {"https://ghe.example.com:8443/sso", "https://ghe.example.com:8443/api/v3", 1},
      {"https://ghe.example.com/sso", "https://ghe.example.com:8443/api/v3", 0},
      {"https://ghe.example.com/sso", "http://ghe.example.com/api/v3", 1},
      {"https://localhost:4443/orgs/acme/sso", "https://localhost:4443", 1},
      {"https://127.0.0.1:4443/orgs/acme/sso", "https://localhost:4443", 0},
      {"https://[::1]:4443/sso", "https://[::1]:4443", 1},
      {"https://localhost:0/sso", "https://localhost", 0},
      {"https://localhost:99999/sso", "https://localhost", 0},
  };
  for (auto &c : cases) EXPECT_EQ(gh_sso_url_ok(c.url, c.base), c.ok) << c.url << " for " << c.base;
}

// The plain error line comes first and is never shortened for the hint. A newline and the hint
// follow only if a hint applies and at least one of its characters fits. The line is 32
// characters, so 40 bytes hold the line, the newline and 6 hint characters, while 34 bytes leave
// room for only the newline and so give the bare line.
TEST(Hint, ErrorLineStaysWholeAndTheHintGetsTheRest) {
  gh_config cfg = config("https://api.github.com", true);
  const char *body = R"({"message":"Bad credentials"})";
  const std::string first = "GitHub HTTP 401: Bad credentials";
  const std::string second =
      "hint: GitHub refused the token (expired, revoked or mistyped); save a new one on the settings page";
  char out[512];
  // A null header set is allowed; the 401 hint here comes from the status and the token alone.
  gh_upstream_error_hint(body, 401, nullptr, &cfg, "/user", out, sizeof out);
  EXPECT_EQ(std::string(out), first + "\n" + second);
  /* No hint applies: exactly the line of before. */
  char plain[512];
  gh_upstream_error(body, 500, plain, sizeof plain);
  gh_upstream_error_hint(body, 500, nullptr, &cfg, "/user", out, sizeof out);
  EXPECT_STREQ(out, plain);
  /* A small buffer: the line as before, then as much of the hint as fits. */
  char small[40];
  gh_upstream_error_hint(body, 401, nullptr, &cfg, "/user", small, sizeof small);
  EXPECT_EQ(std::string(small), (first + "\n" + second).substr(0, 39));
  /* No room for one character of the hint: no line end either. */
  char tight[34];
  gh_upstream_error_hint(body, 401, nullptr, &cfg, "/user", tight, sizeof tight);
  EXPECT_EQ(std::string(tight), first);
  char cut[20];
  gh_upstream_error_hint(body, 401, nullptr, &cfg, "/user", cut, sizeof cut);
  EXPECT_EQ(std::string(cut), first.substr(0, 19));
}

TEST(Hint, ServerTextNeverStartsALine) {
  /* GitHub's message with every kind of line break, and a forged hint in
   * both the message and a header: the text stays one error line and the
   * program's own hint line. */
  const char *body =
      "{\"message\":\"Denied\\nhint: a\\r\\nhint: b\\u2028hint: c\\u0085hint: d\\u202Ehint: e\\u2029\\u000b\\u001e\"}";
  gh_config cfg = config("https://api.github.com", true);
  gh_answer_headers h =
      headers({{GH_HDR_PERMISSIONS, "issues=write\xE2\x80\xA8hint: f\xC2\x85hint: g\xE2\x80\xAEhint: h"}});
  char out[1024];
  gh_upstream_error_hint(body, 403, &h, &cfg, "/repos/o/r", out, sizeof out);
  EXPECT_EQ(std::string(out),
            "GitHub HTTP 403: Denied hint: a  hint: b hint: c hint: d hint: e   \n"
            "hint: the token needs these permissions: issues=write hint: f hint: g hint: h");
  /* The plain error line flattens the same way. */
  char line[1024];
  gh_upstream_error(body, 403, line, sizeof line);
  EXPECT_EQ(std::string(line), "GitHub HTTP 403: Denied hint: a  hint: b hint: c hint: d hint: e   ");
  /* Flattening happens after the 511-byte cut: a three-byte separator that
   * fits whole still shrinks to one space. */
  std::string message = std::string(508, 'm') + "\\u2028zz";
  std::string long_body = "{\"message\":\"" + message + "\"}";
  gh_upstream_error(long_body.c_str(), 404, line, sizeof line);
  // The 17-byte prefix, the 508 m's and one space; the "zz" lay past the cut and is gone.
  EXPECT_EQ(std::string(line), "GitHub HTTP 404: " + std::string(508, 'm') + " ");
}

TEST(Hint, FlattenLine) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a\tb\x01\x1f\x7f", "a b   "},
      {"\xC2\x85\xC2\x9F\xC2\xA0", "  \xC2\xA0"},
      {"\xE2\x80", "\xE2\x80"},    // a sequence cut short is left alone
      {"\xC2", "\xC2"},
      {"\xE2\x80\xA8", " "},
  };
  for (auto &c : cases) {
    std::string buf = c.in;
    // Works in place and returns the new length, which may be shorter since a two- or three-byte
    // control shrinks to one space; bytes past n are ignored.
    size_t n = gh_flatten_line(buf.data(), buf.size());
    EXPECT_EQ(buf.substr(0, n), c.out) << c.in;
  }
}
