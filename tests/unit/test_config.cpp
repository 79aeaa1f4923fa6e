/*
 * Tests the connector's GitHub settings: checking and normalising the API base URL, loading
 * api_base and token from a stored JSON file with environment overrides, saving them back, and
 * turning an upstream error body into one line. The Config fixture builds on StoreEnv and uses its
 * tmp folder and its spill, slurp, set and unset helpers; the settings file is conn/config.json
 * under tmp. Saves are checked to be all-or-nothing: a refused base leaves the file
 * byte-identical, and a write that fails or is killed through vt_write_file_midway leaves the old
 * file and no temp files.
 */
#include <csignal>
#include <cstring>
#include <regex>

#include "github/api.h"
#include "github/config.h"
#include "github/upstream.h"
#include "store/store.h"
#include "store_env.h"

namespace fs = std::filesystem;

class Config : public StoreEnv {
 protected:
  fs::path file() const { return tmp / "conn" / "config.json"; }
  void store(const std::string &text) {
    fs::create_directories(tmp / "conn");
    spill(file(), text);
  }
  // The struct is filled with 'x' first, so any field the loader leaves unwritten shows up as
  // garbage; every load is expected to return 0, even for a broken file.
  gh_config load() {
    gh_config c;
    memset(&c, 'x', sizeof c);
    EXPECT_EQ(gh_config_load(&c), 0);
    return c;
  }
};

// An accepted base loses its default port (80 for http, 443 for https), its fragment and its
// trailing slashes, while the scheme, the case of the host and the case of the path stay. The
// fragment goes before the path check, so a space after # is harmless. A query anywhere is
// refused, and so is a ws(s) scheme.
TEST_F(Config, BaseValidation) {
  struct Case {
    const char *in;
    int rc;
    const char *out_or_err;
  } cases[] = {
      {"", 0, "https://api.github.com"},
      {nullptr, 0, "https://api.github.com"},
      {"https://api.github.com", 0, "https://api.github.com"},
      /* An Enterprise server's API lives under a path on its host: the
       * path stays, trailing slashes go. */
      {"http://ghe.example:80/api/v3", 0, "http://ghe.example/api/v3"},
      {"https://ghe.example/api/v3/", 0, "https://ghe.example/api/v3"},
      {"https://ghe.example:8443/Api/V3//", 0, "https://ghe.example:8443/Api/V3"},
      {"https://ghe.example/api/v3#frag", 0, "https://ghe.example/api/v3"},
      {"https://ghe.example/", 0, "https://ghe.example"},
      {"https://ghe.example//", 0, "https://ghe.example"},
      {"https://ghe.example/api/v3/?x=1", -1, "api base must not carry a query"},
      /* The request line would end at a space and a control byte could
       * start a header: such a path is refused, never kept in part. */
      {"https://ghe.example/api v3", -1, "api base path contains forbidden characters"},
      {"https://ghe.example/api\r\nX: y", -1, "api base path contains forbidden characters"},
      {"https://ghe.example/api\x7f", -1, "api base path contains forbidden characters"},
      {"https://ghe.example/api#a b", 0, "https://ghe.example/api"},
      {"https://ghe.example:8443/", 0, "https://ghe.example:8443"},
      {"https://GHE.Example:443#frag", 0, "https://GHE.Example"},
      {"http://h:443", 0, "http://h:443"},
      {"wss://ghe.example", -1, "api base must be http(s)"},
      {"ws://ghe.example", -1, "api base must be http(s)"},
      {"https://ghe.example/api?x=1", -1, "api base must not carry a query"},
      {"https://ghe.example?x=1", -1, "api base must not carry a query"},
      {"ftp://ghe.example", -1, "url must start with http(s):// or ws(s)://"},
      {"HTTPS://ghe.example", -1, "url must start with http(s):// or ws(s)://"},
      {"https:///x", -1, "url has no host"},
      {"https://h:", -1, "bad port"},
      {"https://u@h", -1, "userinfo in url is refused"},
  };
  for (auto &c : cases) {
    char out[256] = "untouched", err[160] = "";
    int rc = gh_api_base_valid(c.in, out, sizeof out, err, sizeof err);
    EXPECT_EQ(rc, c.rc) << (c.in ? c.in : "(null)");
    EXPECT_STREQ(rc == 0 ? out : err, c.out_or_err) << (c.in ? c.in : "(null)");
  }
  /* A normalised base of more than 255 characters is refused rather than
   * cut to another host or port; exactly 255 fits. */
  std::string h(248, 'h');
  struct Long {
    std::string in;
    int rc;
    std::string out_or_err;
  } longs[] = {
      {"https://" + h.substr(1), 0, "https://" + h.substr(1)},
      {"https://" + h.substr(1) + ":443/", 0, "https://" + h.substr(1)},
      {"https://" + h.substr(1) + ":443/api/v3", -1, "api base too long"},
      {"https://" + h.substr(8) + "/api/v3", 0, "https://" + h.substr(8) + "/api/v3"},
      {"https://" + h.substr(7) + "/api/v3", -1, "api base too long"},
      {"http://" + h + ":80", 0, "http://" + h},
      {"https://" + h, -1, "api base too long"},
      {"https://" + h.substr(5) + ":844", 0, "https://" + h.substr(5) + ":844"},
      {"https://" + h.substr(4) + ":844", -1, "api base too long"},
      {"https://" + h.substr(4) + ":8443", -1, "api base too long"},
  };
  for (auto &c : longs) {
    char out[256] = "", err[160] = "";
    int rc = gh_api_base_valid(c.in.c_str(), out, sizeof out, err, sizeof err);
    EXPECT_EQ(rc, c.rc) << c.in;
    EXPECT_EQ(std::string(rc == 0 ? out : err), c.out_or_err) << c.in;
  }
  // Null output and error buffers of size 0 are accepted, and only the return code reports the
  // outcome.
  EXPECT_EQ(gh_api_base_valid("https://h:99", nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(gh_api_base_valid("ws://h", nullptr, 0, nullptr, 0), -1);
  char small[10];
  EXPECT_EQ(gh_api_base_valid("", small, sizeof small, nullptr, 0), 0);
  EXPECT_STREQ(small, "https://a");
}

// With nothing stored, the loader gives the public API base, an empty token and has_token 0.
TEST_F(Config, DefaultsWithoutFileOrEnvironment) {
  gh_config c = load();
  EXPECT_STREQ(c.api_base, "https://api.github.com");
  EXPECT_STREQ(c.token, "");
  EXPECT_EQ(c.has_token, 0);
}

// A stored base that fails validation, is empty or is not a string falls back to the default
// without failing the load, and a non-string token reads as empty. Duplicate keys take the first
// value, and a file that is not an object or does not parse, as with the trailing comma, is
// ignored as a whole.
TEST_F(Config, StoredValuesAreNormalisedOrIgnored) {
  struct Case {
    std::string text;
    const char *base;
    const char *token;
  } cases[] = {
      {R"({"api_base":"http://ghe.example:80/api/v3","token":"abc"})", "http://ghe.example/api/v3", "abc"},
      {R"({"token":"t","api_base":"https://ghe.example:8443/"})", "https://ghe.example:8443", "t"},
      {R"({"api_base":"https://ghe.example/?q=1","token":""})", "https://api.github.com", ""},
      {R"({"api_base":"","token":5})", "https://api.github.com", ""},
      {R"({"api_base":"https://first","api_base":"https://second","token":"a","token":"b"})", "https://first",
       "a"},
      {R"(["https://ghe.example"])", "https://api.github.com", ""},
      {R"({"api_base":"https://ghe.example",})", "https://api.github.com", ""},
  };
  for (auto &c : cases) {
    store(c.text);
    gh_config cfg = load();
    EXPECT_STREQ(cfg.api_base, c.base) << c.text;
    EXPECT_STREQ(cfg.token, c.token) << c.text;
    EXPECT_EQ(cfg.has_token, c.token[0] ? 1 : 0) << c.text;
  }
}

// The environment overrides each setting on its own, and only with a valid, non-empty value: an
// ftp base keeps the stored base while GITHUB_TOKEN still applies. A token of 300 bytes is cut to
// 255, and empty variables fall back to the file.
TEST_F(Config, EnvironmentOverridesEachSettingIndependently) {
  store(R"({"api_base":"https://ghe.example","token":""})");
  set("GITHUB_API_BASE", "ftp://bad");
  set("GITHUB_TOKEN", "envtok");
  gh_config c = load();
  EXPECT_STREQ(c.api_base, "https://ghe.example");
  EXPECT_STREQ(c.token, "envtok");
  EXPECT_EQ(c.has_token, 1);

  set("GITHUB_API_BASE", "http://127.0.0.1:8080/x/");
  set("GITHUB_TOKEN", std::string(300, 'k'));
  c = load();
  EXPECT_STREQ(c.api_base, "http://127.0.0.1:8080/x");
  EXPECT_EQ(std::string(c.token), std::string(255, 'k'));

  set("GITHUB_API_BASE", "");
  set("GITHUB_TOKEN", "");
  c = load();
  EXPECT_STREQ(c.api_base, "https://ghe.example");
  EXPECT_EQ(c.has_token, 0);
}

// The save writes exactly three members in a fixed order with four-space indentation and an
// updated_utc stamp, drops unknown members such as "extra", uses mode 0600 and cuts the token to
// 255 bytes.
TEST_F(Config, SaveLoadRoundTripWritesThreeMembersPrivately) {
  store(R"({"extra":1,"token":"old","api_base":"https://old.example"})");
  ASSERT_EQ(gh_config_save("https://ghe.example:8443/api/v3", std::string(300, 'n').c_str(), 0, -1), 0);
  std::string text = slurp(file());
  std::regex shape("\\{\n    \"api_base\": \"https://ghe.example:8443/api/v3\",\n    \"token\": \"n{255}\",\n"
                   "    \"updated_utc\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\"\n\\}");
  EXPECT_TRUE(std::regex_match(text, shape)) << text;
  EXPECT_EQ(mode_of(file()), 0600u);
  gh_config c = load();
  EXPECT_STREQ(c.api_base, "https://ghe.example:8443/api/v3");
  EXPECT_EQ(std::string(c.token), std::string(255, 'n'));
  EXPECT_TRUE(temp_files(tmp / "conn").empty());
}

// A null or empty base keeps the stored one, and an empty token with a zero third argument keeps
// the stored token.
TEST_F(Config, SaveKeepsWhatIsNotGiven) {
  store(R"({"api_base":"https://keep.example","token":"keep"})");
  ASSERT_EQ(gh_config_save(nullptr, "", 0, -1), 0);
  gh_config c = load();
  EXPECT_STREQ(c.api_base, "https://keep.example");
  EXPECT_STREQ(c.token, "keep");

  /* Clearing wins over a new token given in the same call. */
  ASSERT_EQ(gh_config_save("", "new", 1, -1), 0);
  c = load();
  EXPECT_STREQ(c.api_base, "https://keep.example");
  EXPECT_STREQ(c.token, "");
  EXPECT_NE(slurp(file()).find("\"token\": \"\""), std::string::npos);

  /* A stored base is carried over as stored, an empty one becomes the
   * default. */
  store(R"({"api_base":"","token":"t"})");
  ASSERT_EQ(gh_config_save(nullptr, "fresh", 0, -1), 0);
  c = load();
  EXPECT_STREQ(c.api_base, "https://api.github.com");
  EXPECT_STREQ(c.token, "fresh");

  // A stored file that is not an object is replaced by one that holds the default base and an
  // empty token.
  store("[1,2]");
  ASSERT_EQ(gh_config_save(nullptr, nullptr, 0, -1), 0);
  EXPECT_EQ(slurp(file()).rfind("{\n    \"api_base\": \"https://api.github.com\",\n    \"token\": \"\",", 0), 0u);
}

// The save starts from the stored file and not from the effective settings, so environment
// overrides never reach the disk.
TEST_F(Config, EnvironmentIsNeverSaved) {
  store(R"({"api_base":"https://ghe.example","token":"stored"})");
  set("GITHUB_TOKEN", "from-env");
  set("GITHUB_API_BASE", "https://env.example");
  ASSERT_EQ(gh_config_save(nullptr, nullptr, 0, -1), 0);
  unset("GITHUB_TOKEN");
  unset("GITHUB_API_BASE");
  gh_config c = load();
  EXPECT_STREQ(c.token, "stored");
  EXPECT_STREQ(c.api_base, "https://ghe.example");
}

// Each of these bases is refused with -2 before anything is written, so the token change in the
// same call and the old updated_utc stamp are both left alone.
TEST_F(Config, RejectedBaseLeavesFileByteIdentical) {
  store("{\n    \"api_base\": \"https://ghe.example\",\n    \"token\": \"t\",\n    \"updated_utc\": \"2026-01-01T00:00:00Z\"\n}");
  std::string before = slurp(file());
  std::string too_long = "https://" + std::string(250, 'h') + ":8443";
  for (const char *bad : {"wss://x.example", "https://x.example/?a=b", "nope", "https://bad_host", too_long.c_str()})
    EXPECT_EQ(gh_config_save(bad, "newtoken", 1, -1), -2) << bad;
  EXPECT_EQ(slurp(file()), before);
  EXPECT_TRUE(temp_files(tmp / "conn").empty());
}

// When VT_CONNECTOR_DIR names a regular file, the save reports -1 and loading falls back to the
// defaults.
TEST_F(Config, UnwritableDirectoryGivesMinusOne) {
  spill(tmp / "notadir", "");
  set("VT_CONNECTOR_DIR", (tmp / "notadir").string());
  EXPECT_EQ(gh_config_save("https://ghe.example", "t", 0, -1), -1);
  gh_config c = load();
  EXPECT_STREQ(c.api_base, "https://api.github.com");
}

// Installed as vt_write_file_midway, it makes the write report failure partway through.
static int fail_midway(const char *) { return -1; }
#ifndef _WIN32
// Kills the process inside the write, so the save ends with no cleanup at all.
static int die_midway(const char *) {
  raise(SIGKILL);
  return 0;
}
#endif

// vt_write_file_midway is a global, so it is reset right after use to keep later saves in this
// process unaffected.
TEST_F(Config, FailedOrKilledSaveKeepsTheOldFileWhole) {
  ASSERT_EQ(gh_config_save("https://old.example", "old-token", 0, -1), 0);
  std::string before = slurp(file());

  vt_write_file_midway = fail_midway;
  EXPECT_EQ(gh_config_save("https://new.example", "new-token", 0, -1), -1);
  vt_write_file_midway = nullptr;
  EXPECT_EQ(slurp(file()), before);
  EXPECT_TRUE(temp_files(tmp / "conn").empty());

#ifndef _WIN32
  /* (A Windows death test runs the whole test again in a new process with a
   * folder of its own; there the executable-level tests show the replace.) */
  GTEST_FLAG_SET(death_test_style, "fast");
  // With the fast style the child forks without running the binary again, so it writes into the
  // same folder that the parent then reads.
  EXPECT_EXIT(
      {
        vt_write_file_midway = die_midway;
        gh_config_save("https://new.example", "new-token", 0, -1);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(slurp(file()), before);
  gh_config c = load();
  EXPECT_STREQ(c.token, "old-token");
  EXPECT_STREQ(c.api_base, "https://old.example");
#endif
}

// Every line starts with "GitHub HTTP <status>". A top-level message that is a string, even an
// empty one, is the one used, and an empty one adds nothing; only when message is absent or null
// is the first errors entry's string message used. Bodies that are unparseable or not objects, and
// non-string messages, add nothing, and with duplicate message keys the first one is used.
TEST(Upstream, ErrorLines) {
  struct Case {
    const char *body;
    int status;
    std::string line;
  } cases[] = {
      {nullptr, 500, "GitHub HTTP 500"},
      {"", 500, "GitHub HTTP 500"},
      {"not json", 502, "GitHub HTTP 502"},
      {"[]", 409, "GitHub HTTP 409"},
      {R"({"message":"Not Found"})", 404, "GitHub HTTP 404: Not Found"},
      {R"({"message":"","errors":[{"message":"x"}]})", 401, "GitHub HTTP 401"},
      {R"({"message":null,"errors":[{"message":"Y"},{"message":"Z"}]})", 422, "GitHub HTTP 422: Y"},
      {R"({"errors":[{"message":7}]})", 422, "GitHub HTTP 422"},
      {R"({"errors":"x"})", 422, "GitHub HTTP 422"},
      {R"({"message":"first","message":"second"})", 400, "GitHub HTTP 400: first"},
  };
  for (auto &c : cases) {
    char out[1024] = "junk";
    gh_upstream_error(c.body, c.status, out, sizeof out);
    EXPECT_EQ(std::string(out), c.line) << (c.body ? c.body : "(null)");
  }
  /* The message is cut to 511 bytes before the line is formed. */
  std::string body = "{\"message\":\"" + std::string(600, 'm') + "\"}";
  char out[1024];
  gh_upstream_error(body.c_str(), 404, out, sizeof out);
  EXPECT_EQ(std::string(out), "GitHub HTTP 404: " + std::string(511, 'm'));
  // An 8-byte output keeps the first 7 bytes of the formed line plus the terminator.
  char tiny[8];
  gh_upstream_error(body.c_str(), 404, tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "GitHub ");
}
