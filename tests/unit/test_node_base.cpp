#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "messaging/messaging.h"

TEST(NodeBase, EnvironmentOrTheLoopbackDefault) {
  const char *old = getenv("VT_NODE_API");
  std::string saved = old ? old : "";
  unsetenv("VT_NODE_API");
  EXPECT_STREQ(vt_node_api_base(), "http://127.0.0.1:8150");
  setenv("VT_NODE_API", "", 1);
  EXPECT_STREQ(vt_node_api_base(), "http://127.0.0.1:8150");
  setenv("VT_NODE_API", "https://node.local:9000", 1);
  EXPECT_STREQ(vt_node_api_base(), "https://node.local:9000");
  if (old)
    setenv("VT_NODE_API", saved.c_str(), 1);
  else
    unsetenv("VT_NODE_API");
}

TEST(NodeBase, SseCallsOnAClosedStream) {
  static vt_sse_stream s; /* zero-filled */
  s.conn.sock = PLAT_SOCK_INVALID;
  vt_sse_event ev;
  memset(&ev, 0x5A, sizeof ev);
  EXPECT_EQ(vt_sse_next(&s, &ev, 10), -1);
  EXPECT_EQ((unsigned char)ev.id[0], 0x5A) << "the event is left untouched";
  vt_sse_close(&s);
  vt_sse_close(&s);
}
