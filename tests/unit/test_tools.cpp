/*
 * Tests the five GitHub tool handlers: each malformed or invalid argument must fail with exactly
 * its message before any configuration is read or request sent, the error buffer is cut to its
 * size or may be absent, and the exported TOOLS table lists the handlers in a fixed order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "github/tools/tools.h"
#include "runtime/plugin.h"

/* Failures that end a call before any configuration is read or any request
 * is sent; the HTTPS path is covered by the executable-level tests. */
TEST(Tools, EarlyFailuresOfEveryHandler) {
  // One handler, its argument text, and the exact error message expected.
  struct Case {
    vt_tool_fn fn;
    const char *args;
    const char *msg;
  } cases[] = {
      {gh_tool_get_repo, "{", "arguments are not valid JSON"},
      {gh_tool_list_issues, "{\"owner\":", "arguments are not valid JSON"},
      {gh_tool_create_issue, "[1,]", "arguments are not valid JSON"},
      {gh_tool_get_pull_request, "nope", "arguments are not valid JSON"},
      {gh_tool_search_code, "{'query':1}", "arguments are not valid JSON"},
      {gh_tool_get_repo, "", "missing required argument 'owner'"},
      {gh_tool_search_code, "\"text\"", "missing required argument 'query'"},
      {gh_tool_get_pull_request, "{\"owner\":\"o\",\"repo\":\"r\",\"number\":2147483648}",
       "number must be a positive integer"},
      {gh_tool_list_issues, "{\"owner\":\"o\",\"repo\":\"r\",\"state\":\"Open\"}",
       "state must be open, closed or all"},
      {gh_tool_create_issue, "{\"owner\":\"o o\",\"repo\":\"r\",\"title\":\"t\",\"body\":[]}",
       "name contains characters not allowed by GitHub"},
  };
  // Empty arguments and a JSON string are both reported as a missing argument, not as invalid
  // JSON. 2147483648 is one past the largest 32-bit signed int and must be refused. "Open" fails
  // because the state is matched with case.
  for (auto &c : cases) {
    char out[64] = "", err[512] = "";
    // Failure is a return of 1, with the message in `err` and `out` left empty.
    EXPECT_EQ(c.fn(c.args, out, sizeof out, err, sizeof err), 1) << c.args;
    EXPECT_STREQ(err, c.msg) << c.args;
    EXPECT_STREQ(out, "") << c.args;
  }
}

TEST(Tools, ErrorBufferIsCutAndMayBeAbsent) {
  char err[8];
  // An 8-byte buffer keeps "missing", 7 characters plus the NUL.
  EXPECT_EQ(gh_tool_get_repo("{}", nullptr, 0, err, sizeof err), 1);
  EXPECT_STREQ(err, "missing");
  // A null error buffer of size 0 must still give return 1.
  EXPECT_EQ(gh_tool_list_issues("{\"owner\":\"o\",\"repo\":\"r\",\"state\":\"x\"}", nullptr, 0, nullptr, 0), 1);
  // Negative buffer sizes are accepted and still report failure.
  EXPECT_EQ(gh_tool_search_code("{", nullptr, -5, err, -1), 1);
}

TEST(Tools, TableHasTheFiveRowsInOrder) {
  // The count and each name and handler pair are fixed, in this order.
  ASSERT_EQ(TOOLS_COUNT, 5);
  const char *names[] = {"github_get_repo", "github_list_issues", "github_create_issue",
                         "github_get_pull_request", "github_search_code"};
  vt_tool_fn fns[] = {gh_tool_get_repo, gh_tool_list_issues, gh_tool_create_issue, gh_tool_get_pull_request,
                      gh_tool_search_code};
  for (int i = 0; i < 5; i++) {
    EXPECT_STREQ(TOOLS[i].name, names[i]);
    EXPECT_EQ(TOOLS[i].handler, fns[i]);
  }
}
