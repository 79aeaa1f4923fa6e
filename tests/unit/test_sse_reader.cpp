/*
 * Tests for the server-sent-events reader. vt_sse_reader_line folds lines into a vt_sse_event
 * until a blank line completes it, pulling id, session_id, total and after out of JSON data.
 * vt_sse_read_line splits a byte source into lines ended by LF, CR or CRLF. after_cr is carried
 * between calls, so a CRLF split across reads ends only one line. feed and lines_of drive the two
 * functions, and bytes_src serves a string one byte per call.
 */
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

struct Bytes {
  std::string s;
  size_t at = 0;
};

// Returns 1 with the next byte, or 0 at the end. The unsigned char cast keeps high bytes
// non-negative, and the int64_t argument is ignored.
int bytes_src(void *ctx, int64_t, int *out) {
  Bytes *b = (Bytes *)ctx;
  if (b->at >= b->s.size()) return 0;
  *out = (unsigned char)b->s[b->at++];
  return 1;
}

/* Every line of `pieces`, read one piece after the other as the stream's
 * successive reads do: each piece ends at a line end or at the stream's end. */
std::vector<std::string> lines_of(const std::vector<std::string> &pieces, size_t size = 16) {
  std::vector<std::string> out;
  // Shared across pieces, so a CR at the end of one piece swallows the LF that starts the next.
  int after_cr = 0;
  std::vector<char> line(size);
  for (const std::string &p : pieces) {
    Bytes b{p};
    while (vt_sse_read_line(bytes_src, &b, 0, &after_cr, line.data(), line.size()) == 1) out.push_back(line.data());
  }
  return out;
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
  EXPECT_STREQ(ev.event, "") << "an event without data ends at its blank line, name and all";
  EXPECT_STREQ(ev.data, "{}");
  // Blank lines and comments alone never complete an event.
  EXPECT_EQ(feed(r, ev, {"", "", ":c"}), -1);
}

TEST(SseReader, NonJsonAndWrongTypes) {
  static vt_sse_reader r;
  vt_sse_event ev;
  // Every space after "data:" is dropped. Non-JSON data is kept as text with empty id and zero
  // total.
  ASSERT_EQ(feed(r, ev, {"event:e", "data:   not json {", ""}), 3);
  EXPECT_STREQ(ev.event, "e");
  EXPECT_STREQ(ev.data, "not json {");
  EXPECT_STREQ(ev.id, "");
  EXPECT_EQ(ev.total, 0);

  // Wrongly typed fields read as empty strings or zero.
  ASSERT_EQ(feed(r, ev, {"data: {\"id\":5,\"session_id\":null,\"total\":2.5,\"after\":\"3\"}", ""}), 2);
  EXPECT_STREQ(ev.id, "");
  EXPECT_STREQ(ev.session_id, "");
  EXPECT_EQ(ev.total, 0);
  EXPECT_EQ(ev.after, 0);

  ASSERT_EQ(feed(r, ev, {"data: [1,2]", ""}), 2);
  EXPECT_STREQ(ev.data, "[1,2]");

  // Out-of-range integers clamp to the int32 limits, and for a repeated key the first value wins.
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
  // The event name is cut to 31 characters, data to 4095 and id to 127.
  EXPECT_EQ(std::string(ev.event), std::string(31, 'e'));
  EXPECT_EQ(std::string(ev.data), json.substr(0, 4095));
  EXPECT_EQ(std::string(ev.id), big_id.substr(0, 127));
  EXPECT_EQ(ev.total, 4) << "the whole line is parsed, not the cut copy";
}

TEST(SseLines, CrLfOrBothEndALineAlsoAcrossReads) {
  using V = std::vector<std::string>;
  struct Case {
    V pieces;
    // A CR followed by CRLF gives "a" and then an empty line, and the final LF gives one more.
    // Text without a line end is returned at the stream's end. The 19-character line keeps 15
    // characters in the 16-byte buffer and drops the rest up to its CR, and empty input gives no
    // lines.
    V lines;
  } cases[] = {
      {{"a\nb\n\n"}, {"a", "b", ""}},
      {{"a\rb\r\r"}, {"a", "b", ""}},
      {{"a\r\nb\r\n\r\n"}, {"a", "b", ""}},
      {{"a\r", "\nb\r", "\n", "\r", "\n"}, {"a", "b", ""}},
      {{"a\r\r\n\n"}, {"a", "", ""}},
      {{"\n\r\n\r"}, {"", "", ""}},
      {{"tail"}, {"tail"}},
      {{"0123456789abcdefXYZ\rnext\n"}, {"0123456789abcde", "next"}},
      {{""}, {}},
  };
  for (const Case &c : cases) EXPECT_EQ(lines_of(c.pieces), c.lines) << ::testing::PrintToString(c.pieces);
}
