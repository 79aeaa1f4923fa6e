/*
 * Checks that a websocket handle stays usable after a failed connect: close may be called twice,
 * receive then yields an empty read, send fails with an error, and a refused TCP connect leaves
 * the socket invalid.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/http.h"
#include "http/ws/ws.h"
#include "portable.h"

TEST(WsState, FailedConnectThenCloseThenUse) {
  // Static storage makes the handle start zeroed.
  static vt_ws ws;
  char err[128] = "";
  EXPECT_EQ(vt_ws_connect(&ws, nullptr, nullptr, 100, err, sizeof err), -1);
  EXPECT_STREQ(err, "empty url");
  EXPECT_EQ(ws.conn.sock, PLAT_SOCK_INVALID);

  vt_ws_close(&ws);
  EXPECT_EQ(ws.closed, 1);
  // A second close on an already closed handle must be tolerated.
  vt_ws_close(&ws);

  char buf[8] = "junk";
  size_t len = 99;
  EXPECT_EQ(vt_ws_recv(&ws, buf, sizeof buf, &len, 10, err, sizeof err), 0);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(vt_ws_send(&ws, VT_WS_TEXT, "x", 1, 10, err, sizeof err), -1);
  EXPECT_STREQ(err, "websocket closed");
  // Send must still fail without an error buffer.
  EXPECT_EQ(vt_ws_send(&ws, VT_WS_TEXT, "x", 1, 10, nullptr, 0), -1);
}

TEST(WsState, UnreachableServer) {
  static vt_ws ws;
  vt_url url;
  char err[128] = "";
  int port = test_free_port();
  ASSERT_GT(port, 0);
  std::string u = "ws://127.0.0.1:" + std::to_string(port) + "/x";
  ASSERT_EQ(vt_url_parse(u.c_str(), &url, err, sizeof err), 0);
  EXPECT_EQ(vt_ws_connect(&ws, &url, nullptr, 2000, err, sizeof err), -1);
  EXPECT_EQ(std::string(err), "connect to 127.0.0.1:" + std::to_string(port) + " failed");
  EXPECT_EQ(ws.conn.sock, PLAT_SOCK_INVALID);
}
