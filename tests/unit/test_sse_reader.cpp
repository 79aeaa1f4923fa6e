#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messaging/internal.h"

namespace {

/* Feeds lines until an event completes; returns how many lines it took
 * (or -1 when none completed). */
int feed(vt_sse_reader &r, vt_sse_event &ev, const std::vector<std::string> &lines) {
  vt_sse_reader_start(&r, &ev);
  for (size_t i = 0; i < lines.size(); i++)
    if (vt_sse_reader_line(&r, &ev, lines[i].c_str())) return (int)i + 1;
  return -1;
}

} // namespace

TEST(SseReader, EventWithJsonFields) {
  static vt_sse_reader r;
  vt_sse_event ev;
  ASSERT_EQ(feed(r, ev, {"event: x", "data: {\"id\":\"a\",\"total\":3,\"session_id\":\"s\",\"after\":17}", ""}), 3);
  EXPECT_STREQ(ev.event, "x");
  EXPECT_STREQ(ev.id, "a");
  EXPECT_STREQ(ev.session_id, "s");
  EXPECT_EQ(ev.total, 3);
  EXPECT_EQ(ev.after, 17);
  EXPECT_STREQ(ev.data, "{\"id\":\"a\",\"total\":3,\"session_id\":\"s\",\"after\":17}");
}

TEST(SseReader, KeepAliveCommentsAndFieldsWithoutData) {
  static vt_sse_reader r;
  vt_sse_event ev;
  EXPECT_EQ(feed(r, ev, {"", "", ": keep-alive", "id: 7", "retry: 100", "event: lonely", "", "data:{}", ""}), 9);
  EXPECT_STREQ(ev.event, "lonely") << "the event line stays until data completes an event";
  EXPECT_STREQ(ev.data, "{}");
  EXPECT_EQ(feed(r, ev, {"", "", ":c"}), -1);
}

TEST(SseReader, NonJsonAndWrongTypes) {
  static vt_sse_reader r;
  vt_sse_event ev;
  ASSERT_EQ(feed(r, ev, {"event:e", "data:   not json {", ""}), 3);
  EXPECT_STREQ(ev.event, "e");
  EXPECT_STREQ(ev.data, "not json {");
  EXPECT_STREQ(ev.id, "");
  EXPECT_EQ(ev.total, 0);

  ASSERT_EQ(feed(r, ev, {"data: {\"id\":5,\"session_id\":null,\"total\":2.5,\"after\":\"3\"}", ""}), 2);
  EXPECT_STREQ(ev.id, "");
  EXPECT_STREQ(ev.session_id, "");
  EXPECT_EQ(ev.total, 0);
  EXPECT_EQ(ev.after, 0);

  ASSERT_EQ(feed(r, ev, {"data: [1,2]", ""}), 2);
  EXPECT_STREQ(ev.data, "[1,2]");

  ASSERT_EQ(feed(r, ev, {"data: {\"total\":99999999999,\"after\":-99999999999,\"id\":\"first\",\"id\":\"second\"}", ""}), 2);
  EXPECT_EQ(ev.total, INT32_MAX);
  EXPECT_EQ(ev.after, INT32_MIN);
  EXPECT_STREQ(ev.id, "first");
}

TEST(SseReader, LaterDataLineReplacesAndLongValuesAreCut) {
  static vt_sse_reader r;
  vt_sse_event ev;
  ASSERT_EQ(feed(r, ev, {"data: {\"id\":\"old\"}", "data: {\"id\":\"new\"}", ""}), 3);
  EXPECT_STREQ(ev.id, "new");

  std::string big_id(300, 'i');
  std::string json = "{\"id\":\"" + big_id + "\",\"pad\":\"" + std::string(5000, 'p') + "\",\"total\":4}";
  ASSERT_EQ(feed(r, ev, {"event: " + std::string(100, 'e'), "data: " + json, ""}), 3);
  EXPECT_EQ(std::string(ev.event), std::string(31, 'e'));
  EXPECT_EQ(std::string(ev.data), json.substr(0, 4095));
  EXPECT_EQ(std::string(ev.id), big_id.substr(0, 127));
  EXPECT_EQ(ev.total, 4) << "the whole line is parsed, not the cut copy";
}
