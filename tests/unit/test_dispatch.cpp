/*
 * Tests how vt_main chooses between the page and API callbacks from CGI-style environment
 * variables. fake_page and fake_api record each call in g_calls and return different codes (7 and
 * 3), so both the return value and the record show which path ran and with what arguments. The
 * Dispatch fixture clears every variable in VARS before and after each test, and run sets only the
 * query and method it is given. vt_has_flag is checked separately for exact argument matching.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace {

// One recorded call; action_or_theme holds the API action or the page theme, and embedded stays -1
// for API calls.
struct Call {
  std::string kind, query, action_or_theme, body;
  int embedded = -1;
};
std::vector<Call> g_calls;

// INFO_X leaves kind null, yet the page callback must see "ui", so vt_main hands the callbacks a
// filled-in record.
int fake_page(const vt_plugin_info *info, const char *query, int embedded, const char *theme) {
  EXPECT_STREQ(info->kind, "ui"); /* the copy is completed */
  g_calls.push_back({"page", query, theme, "", embedded});
  return 7;
}
int fake_api(const vt_plugin_info *, const char *query, const char *action, const char *body) {
  // A null body is stored as "(null)" so a test can tell it apart from an empty one.
  g_calls.push_back({"api", query, action, body ? body : "(null)", -1});
  return 3;
}

const vt_plugin_info INFO_X = {"x", nullptr, nullptr, nullptr, 0, 0, -1, nullptr, nullptr};

// Every variable vt_main may read, cleared so that no value from the shell or an earlier row
// reaches a test.
const char *VARS[] = {"QUERY_STRING", "REQUEST_METHOD", "BOT_PASSWORD", "CONTENT_LENGTH",
                      "POST_BODY_FILE", "VT_PLUGIN_META", "GATEWAY_INTERFACE", "HTTP_X_BOT_PASSWORD"};

struct Dispatch : testing::Test {
  void SetUp() override {
    for (auto v : VARS) unsetenv(v);
    g_calls.clear();
  }
  void TearDown() override {
    for (auto v : VARS) unsetenv(v);
  }
  // A null argument leaves that variable unset; argv holds only the program name, so no flag is
  // present.
  int run(const char *query, const char *method = nullptr) {
    if (query) setenv("QUERY_STRING", query, 1);
    if (method) setenv("REQUEST_METHOD", method, 1);
    char prog[] = "prog";
    char *argv[] = {prog, nullptr};
    return vt_main(1, argv, &INFO_X, fake_page, fake_api, nullptr);
  }
};

}  // namespace

TEST_F(Dispatch, RoutesToApiOrPage) {
  // The rows show that format=json or jsonp routes to the API with an empty action, but only in
  // lower case and only as a real parameter (%3D inside a value does not count). A POST in any
  // letter case also goes to the API. Theme and embed values ignore case, embed is percent-decoded
  // and must be exactly 1 or true, unknown themes fall back to dark, and an empty action goes to
  // the page.
  struct {
    const char *query, *method;
    int rc;
    const char *kind, *arg;
    int embedded;
  } rows[] = {
      {"action=status", nullptr, 3, "api", "status", -1},
      {"format=json", nullptr, 3, "api", "", -1},
      {"x=1&format=jsonp", nullptr, 3, "api", "", -1},
      {"q=format%3Djson&format=json", nullptr, 3, "api", "", -1},
      {"format=JSON", nullptr, 7, "page", "dark", 0},
      {nullptr, "post", 3, "api", "", -1},
      {"theme=LIGHT&embed=TRUE", "GET", 7, "page", "light", 1},
      {"embed=%31", nullptr, 7, "page", "dark", 1},
      {"embed=1x", nullptr, 7, "page", "dark", 0},
      {"embed=yes&theme=blue", nullptr, 7, "page", "dark", 0},
      {nullptr, nullptr, 7, "page", "dark", 0},
      {"action=", nullptr, 7, "page", "dark", 0},
  };
  // SetUp runs again for each row because the rows share one test, and g_calls and the environment
  // would otherwise carry over.
  for (auto &r : rows) {
    SetUp();
    EXPECT_EQ(run(r.query, r.method), r.rc) << (r.query ? r.query : "(none)");
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].kind, r.kind);
    // The callbacks get the raw query, undecoded, and an empty string when QUERY_STRING is unset.
    EXPECT_EQ(g_calls[0].query, r.query ? r.query : "");
    EXPECT_EQ(g_calls[0].action_or_theme, r.arg) << (r.query ? r.query : "(none)");
    EXPECT_EQ(g_calls[0].embedded, r.embedded) << (r.query ? r.query : "(none)");
  }
}

TEST_F(Dispatch, LongActionIsCut) {
  std::string q = "action=" + std::string(70, 'a');
  run(q.c_str());
  ASSERT_EQ(g_calls.size(), 1u);
  // Only the first 63 characters of the 70-character action reach the callback.
  EXPECT_EQ(g_calls[0].action_or_theme, std::string(63, 'a'));
}

TEST_F(Dispatch, BodyReachesApiAndPasswordGuardsIt) {
  std::string path = testing::TempDir() + "vt-body.txt";
  FILE *f = fopen(path.c_str(), "wb");
  fputs("{\"token\":\"t\"}", f);
  fclose(f);
  // vt_main reads the file named by POST_BODY_FILE and passes its contents to the API callback as
  // the body.
  setenv("POST_BODY_FILE", path.c_str(), 1);
  run("action=save", "POST");
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].body, "{\"token\":\"t\"}");

  SetUp();
  setenv("BOT_PASSWORD", "pw", 1);
  testing::internal::CaptureStdout();
  // BOT_PASSWORD is set and no matching HTTP_X_BOT_PASSWORD is given, so vt_main exits with code 0
  // instead of calling the API; EXPECT_EXIT runs it in a child, and the captured stdout is thrown
  // away.
  EXPECT_EXIT(run("action=status"), testing::ExitedWithCode(0), "");
  testing::internal::GetCapturedStdout();
  setenv("HTTP_X_BOT_PASSWORD", "pw", 1);
  // The matching request header lets the API call through.
  EXPECT_EQ(run("action=status"), 3);
  /* The page path checks nothing itself. */
  unsetenv("HTTP_X_BOT_PASSWORD");
  EXPECT_EQ(run("theme=dark"), 7);
  remove(path.c_str());
}

TEST_F(Dispatch, WithoutCallbacksNothingIsWritten) {
  setenv("QUERY_STRING", "theme=light", 1);
  char prog[] = "prog";
  char *argv[] = {prog, nullptr};
  testing::internal::CaptureStdout();
  // With neither callback, vt_main returns 0 and prints nothing.
  EXPECT_EQ(vt_main(1, argv, &INFO_X, nullptr, nullptr, nullptr), 0);
  setenv("REQUEST_METHOD", "POST", 1);
  EXPECT_EQ(vt_main(1, argv, &INFO_X, fake_page, nullptr, nullptr), 7); /* no API: POST goes to the page */
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// argv[0] is never matched, matching is exact and case-sensitive, and argc 0 with a null argv
// gives 0.
TEST(HasFlag, ExactArgumentsAfterTheProgramName) {
  char p[] = "--mcp", a[] = "x", b[] = "--mcp", c[] = "--MCP";
  char *v1[] = {p};
  char *v2[] = {a, b};
  char *v3[] = {a, c};
  EXPECT_EQ(vt_has_flag(1, v1, "--mcp"), 0);
  EXPECT_EQ(vt_has_flag(2, v2, "--mcp"), 1);
  EXPECT_EQ(vt_has_flag(2, v3, "--mcp"), 0);
  EXPECT_EQ(vt_has_flag(0, nullptr, "--mcp"), 0);
}
