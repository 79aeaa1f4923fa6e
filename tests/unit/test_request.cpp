/*
 * Unit tests for the request runtime. They cover whole-file reads capped at VT_FILE_MAX, and a
 * body taken from the file named by POST_BODY_FILE in preference to CONTENT_LENGTH. They also
 * cover the node password check, which reads BOT_PASSWORD plus header, Authorization and query
 * credentials and answers a refusal with a fixed 401 before exiting. TempFile and Env give each
 * test scratch files and environment variables that their destructors undo.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "portable.h"
#include "runtime/runtime.h"

namespace {

/* A scratch file removed at the end of the test. */
struct TempFile {
  std::string path;
  explicit TempFile(const std::string &content) {
    dir = test_temp_dir("vt-unit-");
    path = dir + "/file";
    FILE *f = fopen(path.c_str(), "wb");
    if (f) {
      fwrite(content.data(), 1, content.size(), f);
      fclose(f);
    }
  }
  ~TempFile() {
    // The file goes first, because rmdir only succeeds on an empty directory.
    remove(path.c_str());
    rmdir(dir.c_str());
  }
  std::string dir;
};

/* Sets environment variables for one test and clears them after. */
struct Env {
  std::vector<std::string> names;
  void set(const char *k, const char *v) {
    names.push_back(k);
    // A null value unsets the variable so that rows can express "absent". The name is still
    // recorded so the destructor clears it.
    if (v) setenv(k, v, 1); else unsetenv(k);
  }
  ~Env() {
    for (auto &n : names) unsetenv(n.c_str());
  }
};

}  // namespace

TEST(ReadFile, WholeFileAndLimits) {
  char *text = nullptr;
  // len starts at 99, so reading the empty file must actually store 0.
  size_t len = 99;
  {
    TempFile empty("");
    EXPECT_EQ(vt_read_file(empty.path.c_str(), &text, &len), 1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(len, 0u);
    free(text);
  }
  {
    TempFile nul(std::string("ab\0cd", 5));
    EXPECT_EQ(vt_read_file(nul.path.c_str(), &text, &len), 1);
    // Five bytes are on disk, but the expected length stops at the embedded NUL, giving 2.
    EXPECT_EQ(len, 2u);
    free(text);
  }
  // A non-null sentinel shows that a failed read resets the output pointer to null.
  text = (char *)1;
  EXPECT_EQ(vt_read_file("/nonexistent/vt-none", &text, &len), 0);
  EXPECT_EQ(text, nullptr);
  {
    TempFile exact(std::string(VT_FILE_MAX, 'x'));
    EXPECT_EQ(vt_read_file(exact.path.c_str(), &text, &len), 1);
    EXPECT_EQ(len, (size_t)VT_FILE_MAX);
    free(text);
  }
  {
    TempFile over(std::string(VT_FILE_MAX + 1, 'x'));
    // One byte past the cap gives -1, which is kept apart from the 0 returned for a missing file.
    EXPECT_EQ(vt_read_file(over.path.c_str(), &text, &len), -1);
  }
}

TEST(ReadBody, FileWinsAndMissingFileGivesNone) {
  Env env;
  TempFile body("{\"a\":1}");
  env.set("POST_BODY_FILE", body.path.c_str());
  // A length of 3 would mean a short read. Getting the whole file back shows that the file takes
  // priority.
  env.set("CONTENT_LENGTH", "3");
  char *b = vt_read_body();
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b, "{\"a\":1}");
  free(b);
  // A named but missing file gives null rather than falling back to another source.
  env.set("POST_BODY_FILE", "/nonexistent/vt-body");
  EXPECT_EQ(vt_read_body(), nullptr);
  env.set("POST_BODY_FILE", nullptr);
  // With no file, zero, negative and non-numeric lengths all yield no body.
  for (const char *cl : {"0", "-5", "abc"}) {
    env.set("CONTENT_LENGTH", cl);
    EXPECT_EQ(vt_read_body(), nullptr) << cl;
  }
}

TEST(NodeAuth, AcceptedCredentials) {
  struct {
    const char *password, *header, *authorization, *query;
    // With no password or an empty password, anything passes. Otherwise the header must match
    // exactly. Authorization accepts the bare password, or "Bearer" with a capital B and extra
    // spaces before or after it, but not trailing spaces. The query pwd value is percent-decoded
    // and compared case-sensitively.
    bool pass;
  } rows[] = {
      {nullptr, "x", "y", "pwd=z", true},
      {"", nullptr, nullptr, nullptr, true},
      {"s3cret", "s3cret", nullptr, nullptr, true},
      {"s3cret", nullptr, "Bearer  s3cret", nullptr, true},
      {"s3cret", nullptr, "  Bearer s3cret", nullptr, true},
      {"s3cret", nullptr, "s3cret", nullptr, true},
      {"s3cret", nullptr, "bearer s3cret", nullptr, false},
      {"s3cret", nullptr, "Bearer s3cret ", nullptr, false},
      {"s3cret", "s3cre", nullptr, nullptr, false},
      {"s3cret", "s3crets", nullptr, nullptr, false},
      {"s3cret", nullptr, nullptr, "a=1&pwd=s3%63ret", true},
      {"s3cret", nullptr, nullptr, "pwd=S3CRET", false},
      {"s3cret", nullptr, nullptr, nullptr, false},
  };
  for (auto &r : rows) {
    Env env;
    env.set("BOT_PASSWORD", r.password);
    env.set("HTTP_X_BOT_PASSWORD", r.header);
    env.set("HTTP_AUTHORIZATION", r.authorization);
    env.set("QUERY_STRING", r.query);
    if (r.pass) {
      vt_require_node_auth(); /* returns */
    } else {
      // A refusal prints the 401 and exits with code 0 inside the death-test child, so its stdout
      // is captured to keep the answer out of the log.
      testing::internal::CaptureStdout();
      EXPECT_EXIT(vt_require_node_auth(), testing::ExitedWithCode(0), "");
      testing::internal::GetCapturedStdout();
    }
  }
}

TEST(NodeAuth, RefusalIsTheFixed401Answer) {
  Env env;
  env.set("BOT_PASSWORD", "pw");
  std::string out_path = testing::TempDir() + "vt-401.txt";
  /* The child writes the answer and exits; its standard output is a file. */
  EXPECT_EXIT(
      {
        freopen(out_path.c_str(), "wb", stdout);
        vt_require_node_auth();
      },
      testing::ExitedWithCode(0), "");
  char *text = nullptr;
  size_t len = 0;
  ASSERT_EQ(vt_read_file(out_path.c_str(), &text, &len), 1);
  // 120 is the exact byte count of the headers and JSON body compared below.
  EXPECT_EQ(len, 120u);
  EXPECT_STREQ(text,
               "Status: 401 Unauthorized\r\nContent-Type: application/json; charset=utf-8\r\n\r\n"
               "{\"ok\":false,\"error\":\"invalid node password\"}\n");
  free(text);
  remove(out_path.c_str());
  EXPECT_EQ(vt_node_password(), std::string("pw"));
  env.set("BOT_PASSWORD", "");
  // An empty BOT_PASSWORD counts as no password at all.
  EXPECT_EQ(vt_node_password(), nullptr);
}
