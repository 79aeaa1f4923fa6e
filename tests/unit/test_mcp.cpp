#include <gtest/gtest.h>

#include <string>

#include "mcp/mcp.h"

namespace {

std::string g_seen_args;

int echo_args(const char *args, char *out, int out_size, char *, int) {
  g_seen_args = args;
  snprintf(out, out_size, "%s", args);
  return 0;
}
int empty_ok(const char *, char *, int, char *, int) { return 0; }
int fail_silent(const char *, char *out, int, char *, int) {
  snprintf(out, 8, "ignored");
  return 1;
}
int fail_msg(const char *, char *, int, char *err, int err_size) {
  snprintf(err, err_size, "bad thing");
  return 1;
}
/* A handler whose text ends inside a multi-byte character, and one with a
 * stray byte: the answer must still reach the client. */
int broken_utf8(const char *, char *out, int, char *, int) {
  strcpy(out, "caf\xC3");
  return 0;
}
int stray_byte(const char *, char *, int, char *err, int) {
  strcpy(err, "x\xFFy");
  return 1;
}

const vt_tool TABLE[] = {
    {"echo", "echoes", "{\"type\":\"object\",\"properties\":{\"a\":{\"type\":\"string\"}}}", echo_args},
    {"empty", nullptr, nullptr, empty_ok},
    {"silent", "", "", fail_silent},
    {"msg", "d", "not json", fail_msg},
    {"utf8", "d", "[1,\"x/y\"]", broken_utf8},
    {"stray", "d", nullptr, stray_byte},
    {"echo", "shadowed", nullptr, fail_msg},
};
const int COUNT = sizeof TABLE / sizeof TABLE[0];
const vt_plugin_info INFO_X = {"plugin_x", nullptr, nullptr, nullptr, 1, 0, 0, nullptr, nullptr};

/* Runs one line; returns what was written and the responded flag. */
std::string handle(const char *line, int *rc_out = nullptr, int *responded = nullptr) {
  int resp = -1;
  testing::internal::CaptureStdout();
  int rc = vt_mcp_handle_line(&INFO_X, TABLE, COUNT, line, &resp);
  std::string out = testing::internal::GetCapturedStdout();
  if (rc_out) *rc_out = rc;
  if (responded) *responded = resp;
  EXPECT_EQ(resp, out.empty() ? 0 : 1) << line;
  return out;
}

}  // namespace

TEST(McpLine, Answers) {
  struct {
    const char *line;
    const char *want; /* "" for silence */
  } rows[] = {
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}",
       "{\"id\":1,\"result\":{\"protocolVersion\":\"2024-11-05\",\"capabilities\":{\"tools\":{}},\"serverInfo\":"
       "{\"name\":\"plugin_x\",\"version\":\"1.0.0\"}},\"jsonrpc\":\"2.0\"}\n"},
      {"{\"id\":\"a\",\"method\":\"ping\"}", "{\"id\":\"a\",\"result\":{},\"jsonrpc\":\"2.0\"}\n"},
      {"{\"method\":\"ping\"}", "{\"result\":{},\"jsonrpc\":\"2.0\"}\n"},
      {"{\"id\":null,\"method\":\"ping\"}", "{\"id\":null,\"result\":{},\"jsonrpc\":\"2.0\"}\n"},
      {"{\"id\":-9223372036854775808,\"method\":\"ping\"}",
       "{\"id\":-9223372036854775808,\"result\":{},\"jsonrpc\":\"2.0\"}\n"},
      {"{\"id\":2.5,\"method\":\"ping\"}", "{\"result\":{},\"jsonrpc\":\"2.0\"}\n"},
      {"{\"id\":1.0,\"method\":\"ping\"}", "{\"result\":{},\"jsonrpc\":\"2.0\"}\n"},
      {"{\"id\":true,\"method\":\"ping\"}", "{\"result\":{},\"jsonrpc\":\"2.0\"}\n"},
      {"{\"id\":{},\"method\":\"ping\"}", "{\"result\":{},\"jsonrpc\":\"2.0\"}\n"},
      {"{\"id\":7,\"method\":\"resources/list\"}",
       "{\"id\":7,\"error\":{\"code\":-32601,\"message\":\"method not found\"},\"jsonrpc\":\"2.0\"}\n"},
      {"{\"id\":null,\"method\":5}",
       "{\"id\":null,\"error\":{\"code\":-32601,\"message\":\"method not found\"},\"jsonrpc\":\"2.0\"}\n"},
      {"{\"method\":\"resources/list\"}", ""},
      {"{\"id\":3,\"method\":\"notifications/initialized\"}", ""},
      {"{\"id\":3,\"method\":\"notifications/\"}", ""},
      {"{\"id\":3,\"method\":\"PING\"}",
       "{\"id\":3,\"error\":{\"code\":-32601,\"message\":\"method not found\"},\"jsonrpc\":\"2.0\"}\n"},
      /* A batch answers each element as a line, in one array; an element
       * that is no object is an invalid request. */
      {"[1,2]",
       "[{\"id\":null,\"error\":{\"code\":-32600,\"message\":\"invalid request\"},\"jsonrpc\":\"2.0\"},"
       "{\"id\":null,\"error\":{\"code\":-32600,\"message\":\"invalid request\"},\"jsonrpc\":\"2.0\"}]\n"},
      {"[{\"method\":\"ping\"},{\"method\":\"notifications/x\"},{\"id\":9,\"method\":\"ping\"}]",
       "[{\"result\":{},\"jsonrpc\":\"2.0\"},{\"id\":9,\"result\":{},\"jsonrpc\":\"2.0\"}]\n"},
      {"[{\"method\":\"notifications/x\"},{}]", ""},
      {"[]", "{\"id\":null,\"error\":{\"code\":-32600,\"message\":\"invalid request\"},\"jsonrpc\":\"2.0\"}\n"},
      {"{}", ""},
      {"{\"method\":\"ping\",\"method\":\"initialize\",\"id\":1,\"id\":2}",
       "{\"id\":1,\"result\":{},\"jsonrpc\":\"2.0\"}\n"},
  };
  for (auto &r : rows) EXPECT_EQ(handle(r.line), r.want) << r.line;
}

TEST(McpLine, InvalidInputIsSilentWithMinusOne) {
  for (const char *line : {"", "   ", "{\"id\":1,", "{} {}", "{\"id\":1,\"method\":\"ping\"} x",
                           "{\"id\":1,\"method\":\"p\xFFing\"}", "// c\n{}"}) {
    int rc = 0;
    EXPECT_EQ(handle(line, &rc), "") << line;
    EXPECT_EQ(rc, -1) << line;
  }
}

TEST(McpLine, ToolCalls) {
  struct {
    const char *params;
    const char *text;
    bool is_error;
  } rows[] = {
      {"{\"name\":\"echo\"}", "{}", false},
      {"{\"name\":\"echo\",\"arguments\":{\"a\": \"b/\\u00e9\"}}", "{\"a\":\"b/\xC3\xA9\"}", false},
      {"{\"name\":\"echo\",\"arguments\":null}", "null", false},
      {"{\"name\":\"echo\",\"arguments\":\"s\"}", "\"s\"", false},
      {"{\"name\":\"empty\"}", "", false},
      {"{\"name\":\"silent\"}", "tool failed", true},
      {"{\"name\":\"msg\"}", "bad thing", true},
      {"{\"name\":\"nope\"}", "tool failed", true},
      {"{\"name\":5}", "tool failed", true},
      {"[]", "tool failed", true},
      {"{\"name\":\"utf8\"}", "caf\xEF\xBF\xBD", false},
      {"{\"name\":\"stray\"}", "x\xEF\xBF\xBDy", true},
  };
  for (auto &r : rows) {
    std::string line = std::string("{\"id\":9,\"method\":\"tools/call\",\"params\":") + r.params + "}";
    std::string out = handle(line.c_str());
    /* The expected line, with the text escaped the way the writer does. */
    std::string esc;
    for (char c : std::string(r.text)) {
      if (c == '"' || c == '\\') esc += '\\';
      esc += c;
    }
    EXPECT_EQ(out, "{\"id\":9,\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"" + esc +
                       "\"}],\"isError\":" + (r.is_error ? "true" : "false") + "},\"jsonrpc\":\"2.0\"}\n")
        << r.params;
  }
}

TEST(McpLine, ToolsListAndSchema) {
  std::string defs =
      "[{\"name\":\"echo\",\"description\":\"echoes\",\"inputSchema\":{\"type\":\"object\","
      "\"properties\":{\"a\":{\"type\":\"string\"}}}},"
      "{\"name\":\"empty\",\"description\":\"\",\"inputSchema\":{\"type\":\"object\"}},"
      "{\"name\":\"silent\",\"description\":\"\",\"inputSchema\":{\"type\":\"object\"}},"
      "{\"name\":\"msg\",\"description\":\"d\"},"
      "{\"name\":\"utf8\",\"description\":\"d\",\"inputSchema\":[1,\"x/y\"]},"
      "{\"name\":\"stray\",\"description\":\"d\",\"inputSchema\":{\"type\":\"object\"}},"
      "{\"name\":\"echo\",\"description\":\"shadowed\",\"inputSchema\":{\"type\":\"object\"}}]";
  EXPECT_EQ(handle("{\"id\":1,\"method\":\"tools/list\"}"),
            "{\"id\":1,\"result\":{\"tools\":" + defs + "},\"jsonrpc\":\"2.0\"}\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(vt_mcp_schema(&INFO_X, TABLE, COUNT), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "{\"tools\":" + defs + "}\n");
  testing::internal::CaptureStdout();
  vt_mcp_schema(&INFO_X, nullptr, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "{\"tools\":[]}\n");
}

namespace {
int g_initialized_calls = 0;
void note_initialized(void) { g_initialized_calls++; }
}  // namespace

TEST(McpLine, InitializedHookIsNotedByEachInitializeAnswerOnly) {
  vt_mcp_on_initialized(note_initialized);
  struct {
    const char *line;
    int calls;
  } rows[] = {
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}", 1},
      {"{\"method\":\"initialize\"}", 1},  // answered without an id: still a session start
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}", 0},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}", 0},
      {"{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}", 0},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"Initialize\"}", 0},
      {"{\"method\":\"initialize\"", 0},  // not JSON: nothing answered, nothing run
  };
  for (const auto &r : rows) {
    g_initialized_calls = 0;
    std::string out = handle(r.line);
    // Noted with the answer, run only when the loop finds itself idle.
    EXPECT_EQ(g_initialized_calls, 0) << r.line;
    EXPECT_EQ(vt_mcp_idle_due(), r.calls) << r.line;
    vt_mcp_idle();
    vt_mcp_idle();
    EXPECT_EQ(g_initialized_calls, r.calls) << r.line;
    EXPECT_EQ(vt_mcp_idle_due(), 0) << r.line;
    if (r.calls) {
      EXPECT_NE(out.find("\"protocolVersion\""), std::string::npos) << r.line;
    }
  }
  vt_mcp_on_initialized(nullptr);
  g_initialized_calls = 0;
  handle("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}");
  EXPECT_EQ(vt_mcp_idle_due(), 0);
  vt_mcp_idle();
  EXPECT_EQ(g_initialized_calls, 0);
}
