/* The response parsers fed from memory, one byte per refill and in one go. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "http/internal.h"

namespace {

/* A closed connection record whose reads come from `data`. */
struct MemConn {
  // src holds the address of mem, and mem points into data, so a MemConn has to stay where it was
  // built.
  std::unique_ptr<vt_conn> c{new vt_conn()};
  std::string data;
  vt_mem_source mem{};
  vt_source src{vt_mem_refill, &mem};

  MemConn(std::string bytes, size_t piece) : data(std::move(bytes)) {
    // An invalid socket means every byte has to come from src; no read reaches the network.
    c->sock = PLAT_SOCK_INVALID;
    // Reading starts at position 0; piece sets how many bytes each refill hands over, with 0 for
    // the rest in one go.
    mem = {(const unsigned char *)data.data(), data.size(), 0, piece};
  }
  int head(std::string *err = nullptr) {
    // Clearing the response first lets head run again on the same connection record.
    vt_response_reset(c.get());
    char e[128] = "";
    int rc = vt_read_head(c.get(), &src, 0, e, sizeof e);
    if (err) *err = e;
    return rc;
  }
  /* The whole body, or "<error>". */
  std::string body() {
    char *text = nullptr;
    size_t len = 0;
    // Anything but 1 (a truncated, malformed or over-limit body) becomes "<error>"; on success
    // text is allocated by the reader and freed here.
    if (vt_src_read_all(c.get(), &src, &text, &len, 0) != 1) return "<error>";
    std::string s(text, len);
    free(text);
    return s;
  }
  /* What the readers said about a malformed body ("" for nothing). */
  std::string why() const { return c->response.body_error ? c->response.body_error : ""; }
};

// Refills of 1, 2 and 7 bytes split every token at different places, and 0 covers the whole-buffer
// case.
const size_t PIECES[] = {1, 2, 7, 0};

// Only "HTTP/1.0" and "HTTP/1.1" in upper case pass. Tabs may sit among the blanks before the
// code, a missing code gives status 0, and the 11-digit code comes out as 999999999.
TEST(ResponseHead, StatusLines) {
  struct {
    const char *line;
    int rc;
    int status;
  } cases[] = {
      {"HTTP/1.1 200 OK", 0, 200},     {"HTTP/1.0 404 Not Found", 0, 404}, {"HTTP/1.1 \t 301", 0, 301},
      {"HTTP/1.1 OK", 0, 0},           {"HTTP/1.1 99999999999", 0, 999999999},
      {"HTTP/2 200 OK", -1, 0},        {"HTTP/1.1", -1, 0},               {"http/1.1 200", -1, 0},
      {"HTTP/1.2 200", -1, 0},
  };
  for (const auto &c : cases) {
    for (size_t piece : PIECES) {
      SCOPED_TRACE(std::string(c.line) + " piece " + std::to_string(piece));
      MemConn m(std::string(c.line) + "\r\n\r\n", piece);
      std::string err;
      EXPECT_EQ(m.head(&err), c.rc);
      if (c.rc == 0) EXPECT_EQ(m.c->response.status, c.status);
      else EXPECT_EQ(err, "bad status line");
    }
  }
}

// The stored block drops the status line, ends each line with LF alone, and skips X-Odd, which has
// no colon. The bare CR inside "Connec\rtion" is removed, and the value keeps one leading space
// but its trailing blank. The "Close" token in the list sets peer_close, and the final "left"
// stays unread after the body.
TEST(ResponseHead, HeadersFramingAndLeftoverBytes) {
  for (size_t piece : PIECES) {
    SCOPED_TRACE(piece);
    MemConn m("HTTP/1.1 200 OK\r\nServer: x\r\nTransfer-Encoding: chunked\r\ncontent-length: 3\r\n"
              "X-Odd\r\nConnec\rtion:  \tkeep-alive, Close \r\n\r\n3\r\nabc\r\n0\r\n\r\nleft",
              piece);
    ASSERT_EQ(m.head(), 0);
    const vt_http_response &r = m.c->response;
    EXPECT_STREQ(r.headers,
                 "Server: x\nTransfer-Encoding: chunked\ncontent-length: 3\nConnection: keep-alive, Close \n");
    EXPECT_EQ(r.body_mode, 2);  // chunked wins over a later Content-Length
    EXPECT_EQ(r.peer_close, 1);
    EXPECT_EQ(m.body(), "abc");
    EXPECT_EQ(r.body_done, 1);
  }
}

// body_mode is 0 with no framing header, 1 for Content-Length and 2 for chunked. List tokens match
// whole words in any case, so "closed", "unclose" and "unchunked" count for nothing, while chunked
// still counts after another coding such as gzip.
TEST(ResponseHead, TokensInAnyLetterCase) {
  struct {
    const char *head;
    int body_mode;
    int peer_close;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nConnection: CLOSE\r\n", 0, 1},
      {"HTTP/1.1 200 OK\r\nConnection: Keep-Alive, Close\r\n", 0, 1},
      {"HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n", 0, 0},
      {"HTTP/1.1 200 OK\r\nConnection: closed, unclose\r\n", 0, 0},
      {"HTTP/1.1 200 OK\r\n", 0, 0},
      // HTTP/1.0 closes unless it says it keeps the connection.
      {"HTTP/1.0 200 OK\r\n", 0, 1},
      {"HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\n", 0, 0},
      {"HTTP/1.0 200 OK\r\nconnection: KEEP-ALIVE\r\n", 0, 0},
      {"HTTP/1.0 200 OK\r\nConnection: keep-alive, close\r\n", 0, 1},
      {"HTTP/1.0 200 OK\r\nKeep-Alive: timeout=5\r\n", 0, 1},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: CHUNKED\r\n", 2, 0},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n", 2, 0},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip ,\tchunked \r\n", 2, 0},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: unchunked\r\n", 0, 0},
  };
  for (const auto &c : cases) {
    for (size_t piece : PIECES) {
      SCOPED_TRACE(std::string(c.head) + " piece " + std::to_string(piece));
      MemConn m(std::string(c.head) + "\r\n", piece);
      ASSERT_EQ(m.head(), 0);
      EXPECT_EQ(m.c->response.body_mode, c.body_mode);
      EXPECT_EQ(m.c->response.peer_close, c.peer_close);
    }
  }
}

// The order of the two headers must not matter: the body is read as chunked and gives "hello", not
// the first 2 bytes.
TEST(ResponseHead, ChunkedWinsOverContentLengthInEitherOrder) {
  for (const char *framing : {"Content-Length: 2\r\nTransfer-Encoding: chunked\r\n",
                              "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n"}) {
    for (size_t piece : PIECES) {
      SCOPED_TRACE(std::string(framing) + " piece " + std::to_string(piece));
      MemConn m(std::string("HTTP/1.1 200 OK\r\n") + framing + "\r\n5\r\nhello\r\n0\r\n\r\n", piece);
      ASSERT_EQ(m.head(), 0);
      EXPECT_EQ(m.c->response.body_mode, 2);
      EXPECT_EQ(m.body(), "hello");
    }
  }
}

// A 1xx head other than 101 is read and dropped with its headers, and the next head becomes the
// answer, even when it uses an older version. A 101 is final, and the bytes after it are left raw.
TEST(ResponseHead, InterimAnswersAreSkipped) {
  struct {
    std::string wire;
    int status;
    std::string headers;
    std::string body;
  } cases[] = {
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200,
       "Content-Length: 2\n", "ok"},
      {"HTTP/1.1 100 Continue\r\nX-A: 1\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n"
       "HTTP/1.0 404 Not Found\r\nContent-Length: 1\r\n\r\nx",
       404, "Content-Length: 1\n", "x"},
      {"HTTP/1.1 199 Whatever\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n", 204, "", ""},
      // 101 is final: the connection speaks another protocol after it.
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n\x81\x00", 101, "Upgrade: websocket\n",
       "\x81"},
  };
  for (const auto &c : cases) {
    for (size_t piece : PIECES) {
      SCOPED_TRACE(c.wire + " piece " + std::to_string(piece));
      MemConn m(c.wire, piece);
      ASSERT_EQ(m.head(), 0);
      EXPECT_EQ(m.c->response.status, c.status);
      EXPECT_EQ(std::string(m.c->response.headers), c.headers);
      if (c.status != 101) {
        EXPECT_EQ(m.body(), c.body);
      } else {
        // The wire literal ends at its NUL byte, so 0x81 is the only byte after the head, and
        // vt_src_raw_byte reads it without any body framing.
        int ch = -1;
        ASSERT_EQ(vt_src_raw_byte(m.c.get(), &m.src, 0, &ch), 1);
        EXPECT_EQ(ch, 0x81);
      }
    }
  }
  // An interim head alone is no answer.
  MemConn only("HTTP/1.1 100 Continue\r\n\r\n", 0);
  std::string err;
  // The input ending after an interim head reports the same message as a head cut short.
  EXPECT_EQ(only.head(&err), -1);
  EXPECT_EQ(err, "timeout reading response headers");
}

// Any value that is not a plain number (letters, empty, a minus sign) still gives body_mode 1 with
// 0 bytes remaining, and values above 4294967295 are held at that number.
TEST(ResponseHead, ContentLengthValues) {
  struct {
    const char *value;
    uint64_t remaining;
  } cases[] = {{"12", 12}, {"abc", 0}, {"", 0}, {"-5", 0}, {"4294967295", 4294967295u}, {"99999999999", 4294967295u}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    MemConn m(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + c.value + "\r\n\r\n", 0);
    ASSERT_EQ(m.head(), 0);
    EXPECT_EQ(m.c->response.body_mode, 1);
    EXPECT_EQ(m.c->response.remaining, c.remaining);
  }
}

TEST(ResponseHead, EndOfStreamBeforeBlankLine) {
  for (const char *text : {"", "HTTP/1.1 200 OK", "HTTP/1.1 200 OK\r\nA: b\r\n"}) {
    SCOPED_TRACE(text);
    MemConn m(text, 0);
    std::string err;
    EXPECT_EQ(m.head(&err), -1);
    EXPECT_EQ(err, "timeout reading response headers");
  }
}

// A 304 has no body even with a chunked header and bytes after the head.
TEST(ResponseHead, NoBodyStatusesAndHeaderBlockLimit) {
  MemConn m("HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\nxyz", 0);
  ASSERT_EQ(m.head(), 0);
  EXPECT_EQ(m.body(), "");

  // Headers that fit are kept in arrival order; one that would pass 8,190
  // characters is left out, and later small ones still get in.
  std::string head = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 8; i++) head += "H" + std::to_string(i) + ": " + std::string(1000, 'v') + "\r\n";
  head += "Last: 1\r\n\r\n";
  MemConn big(head, 0);
  ASSERT_EQ(big.head(), 0);
  std::string block = big.c->response.headers;
  EXPECT_LE(block.size(), 8190u);
  EXPECT_NE(block.find("H7: "), std::string::npos);
  EXPECT_EQ(block.find("H8: "), std::string::npos);
  // Lines are stored in arrival order, so the small header sent last ends the block.
  EXPECT_EQ(block.substr(block.size() - 8), "Last: 1\n");
}

// Closing keeps the response record, so lookups still work on it. Names match exactly, case
// included, so "Retry-After" finds 5 and "retry-after" finds 9, and a prefix such as "Retry"
// matches nothing. Leading blanks are dropped from the value, a miss writes an empty string, and a
// null buffer of size 0 only reports whether the header is there. An empty, null or 256-character
// name never matches.
TEST(HeaderLookup, ExactNameAfterClose) {
  MemConn m("HTTP/1.1 429 Too Many\r\nretry-after: 9\r\nRetry-After:  \t5\r\nX-E:\r\nX-Long: " + std::string(300, 'l') +
                "\r\n\r\n",
            0);
  ASSERT_EQ(m.head(), 0);
  vt_conn_close(m.c.get());
  EXPECT_EQ(m.c->response.status, 429);
  char v[4];
  EXPECT_EQ(vt_http_header(m.c.get(), "Retry-After", v, sizeof v), 1);
  EXPECT_STREQ(v, "5");
  EXPECT_EQ(vt_http_header(m.c.get(), "Retry", v, sizeof v), 0);
  EXPECT_STREQ(v, "");
  EXPECT_EQ(vt_http_header(m.c.get(), "X-E", v, sizeof v), 1);
  EXPECT_STREQ(v, "");
  EXPECT_EQ(vt_http_header(m.c.get(), "X-Long", nullptr, 0), 0);  // lines over 255 characters never match
  EXPECT_EQ(vt_http_header(m.c.get(), "retry-after", nullptr, 0), 1);
  EXPECT_EQ(vt_http_header(m.c.get(), "", v, sizeof v), 0);
  EXPECT_EQ(vt_http_header(m.c.get(), nullptr, v, sizeof v), 0);
  EXPECT_EQ(vt_http_header(m.c.get(), std::string(256, 'R').c_str(), v, sizeof v), 0);
  char cut[3];
  vt_http_header(m.c.get(), "retry-after", cut, sizeof cut);
  EXPECT_STREQ(cut, "9");
}

std::string chunked(const std::string &body) {
  return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + body;
}

TEST(Chunked, WholeAndByteByByte) {
  // A body_error of "" means a limit was hit rather than bad framing.
  const std::string truncated = VT_ERR_TRUNCATED_BODY, bad = VT_ERR_BAD_CHUNK_SIZE;
  struct {
    std::string wire;
    std::string want;
    std::string why; /* body_error after the read */
  } cases[] = {
      {"5\r\nhello\r\n0\r\n\r\n", "hello", ""},
      {"5\nhello\n0\n\n", "hello", ""},
      {"3;name=v\r\nabc\r\n0X2\r\nde\r\n  1\r\nf\r\n0\r\nT: x\r\n\r\n", "abcdef", ""},
      {"2 \t;x\r\nab\r\n0\r\n", "ab", ""},  // blanks before the extensions
      {"A\r\n0123456789\r\n0\r\n", "0123456789", ""},
      {std::string("2\r\n\0\xff\r\n0\r\n\r\n", 12), std::string("\0\xff", 2), ""},
      {"4\r\nabcdXYZ\n0\r\n\r\n", "abcd", ""},  // junk before the LF after data is skipped
      {"0\r\n", "", ""},                         // the line after the last chunk may be missing
      {std::string(31, '0') + "\r\n\r\n", "", ""},
      {std::string(30, '0') + "2\r\nok\r\n0\r\n\r\n", "ok", ""},
      // The stream ends before the last chunk: never a whole body.
      {"", "<error>", truncated},
      {"5\r\nhello\r\n", "<error>", truncated},
      {"5\r\nhel", "<error>", truncated},
      {"5\r\nhello", "<error>", truncated},  // before the line end after data
      {"5\r\nhello\r", "<error>", truncated},
      // A size line that is not a hexadecimal number is no last chunk.
      {"zz\r\nignored", "<error>", bad},
      {"2\r\nok\r\nxyz\r\n0\r\n\r\n", "<error>", bad},
      {"\r\n", "<error>", bad},
      {"0x\r\n", "<error>", bad},
      {"5 junk\r\nhello\r\n0\r\n\r\n", "<error>", bad},
      {"-5\r\nhello\r\n0\r\n\r\n", "<error>", bad},
      // Limits fail without blaming the framing.
      {std::string(32, '0') + "\r\n\r\n", "<error>", ""},
      {"400001\r\n", "<error>", ""},
      {"FFFFFFFFF\r\n", "<error>", ""},
  };
  // Sizes are hexadecimal ("A" is 10), may have blanks before them, a "0X" prefix followed by
  // digits, an extension after ';' and bare LF line ends. Up to 31 size characters are accepted
  // and 32 hit a limit. 0x400001 is 4194305, one byte over VT_BODY_LIMIT, so it fails as a limit
  // with no framing error, as does FFFFFFFFF.
  for (const auto &c : cases) {
    for (size_t piece : PIECES) {
      SCOPED_TRACE(c.wire + " piece " + std::to_string(piece));
      MemConn m(chunked(c.wire), piece);
      ASSERT_EQ(m.head(), 0);
      EXPECT_EQ(m.body(), c.want);
      EXPECT_EQ(m.why(), c.why);
    }
  }
}

// chunk_state is 1 after a data byte that is not the chunk's last, 2 after a chunk's last data
// byte, and 3 once the final chunk and its trailers are read. vt_src_body_byte returns 0 at that
// point.
TEST(Chunked, NextByteStates) {
  MemConn m(chunked("2\r\nab\r\n0\r\nTrailer: 1\r\n\r\n"), 1);
  ASSERT_EQ(m.head(), 0);
  int ch = -1;
  EXPECT_EQ(vt_src_body_byte(m.c.get(), &m.src, 0, &ch), 1);
  EXPECT_EQ(ch, 'a');
  EXPECT_EQ(m.c->response.chunk_state, 1);
  EXPECT_EQ(vt_src_body_byte(m.c.get(), &m.src, 0, &ch), 1);
  EXPECT_EQ(ch, 'b');
  EXPECT_EQ(m.c->response.chunk_state, 2);
  EXPECT_EQ(vt_src_body_byte(m.c.get(), &m.src, 0, &ch), 0);
  EXPECT_EQ(m.c->response.chunk_state, 3);
  EXPECT_EQ(m.c->response.body_done, 1);
  // The trailer section was read to its blank line, and nothing more.
  EXPECT_EQ(m.mem.pos - (m.c->rlen - m.c->rpos), m.data.size());
}

TEST(Chunked, TrailerSectionIsReadWhole) {
  const std::string next = "HTTP/1.1 200 OK\r\n";
  struct {
    std::string trailers;
    size_t left; /* bytes of the input still unread after the body */
  } cases[] = {
      {"\r\n" + next, next.size()},
      {"A: 1\r\nB: 2\r\nC: 3\r\n\r\n" + next, next.size()},
      {"A: 1\nB: 2\r\nC: 3\n\n" + next, next.size()},
      {"A: 1\r\n\r\r\n" + next, next.size()},  // a line of a lone CR is blank
      {"A: 1\r\nB: 2", 0},                  // the stream ends inside the trailers
  };
  // left is the input past the trailers' blank line, which must still be there for a next answer
  // on the connection; when the stream ends inside the trailers, everything was read.
  for (const auto &c : cases) {
    for (size_t piece : PIECES) {
      SCOPED_TRACE(c.trailers + " piece " + std::to_string(piece));
      MemConn m(chunked("5\r\nhello\r\n0\r\n" + c.trailers), piece);
      ASSERT_EQ(m.head(), 0);
      EXPECT_EQ(m.body(), "hello");
      EXPECT_EQ(m.c->response.body_done, 1);
      EXPECT_EQ(m.data.size() - (m.mem.pos - (m.c->rlen - m.c->rpos)), c.left);
    }
  }
  // Trailers count against the body limit like the chunks do.
  MemConn big(chunked("0\r\n" + std::string(VT_BODY_LIMIT, 'x') + "\r\n\r\n"), 0);
  ASSERT_EQ(big.head(), 0);
  EXPECT_EQ(big.body(), "<error>");
}

// VT_BODY_LIMIT is 4194304, so a Content-Length of exactly that many bytes is read whole and the
// "more" after it stays unread. One byte more fails whether the length is counted or runs to the
// end of the stream.
TEST(Bodies, CountedLimitAndShortEnd) {
  std::string exact(VT_BODY_LIMIT, 'b');
  MemConn ok("HTTP/1.1 200 OK\r\nContent-Length: 4194304\r\n\r\n" + exact + "more", 0);
  ASSERT_EQ(ok.head(), 0);
  EXPECT_EQ(ok.body().size(), (size_t)VT_BODY_LIMIT);

  MemConn over("HTTP/1.1 200 OK\r\nContent-Length: 4194305\r\n\r\n" + exact + "b", 0);
  ASSERT_EQ(over.head(), 0);
  EXPECT_EQ(over.body(), "<error>");

  MemConn close_delimited("HTTP/1.1 200 OK\r\n\r\n" + exact + "b", 0);
  ASSERT_EQ(close_delimited.head(), 0);
  EXPECT_EQ(close_delimited.body(), "<error>");

  EXPECT_EQ(over.why(), "");  // a limit, not a malformed body

  // A counted body that ends early is no body at all.
  for (size_t piece : PIECES) {
    // Every refill size must give the same truncation error when 3 of the 100 promised bytes
    // arrive.
    MemConn shortened("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", piece);
    ASSERT_EQ(shortened.head(), 0);
    EXPECT_EQ(shortened.body(), "<error>");
    EXPECT_EQ(shortened.why(), VT_ERR_TRUNCATED_BODY);
  }

  MemConn whole("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", 0);
  ASSERT_EQ(whole.head(), 0);
  EXPECT_EQ(whole.body(), "abc");
  EXPECT_EQ(whole.c->response.body_done, 1);
  // A second read after body_done yields an empty body, not an error.
  EXPECT_EQ(whole.body(), "");  // a finished body reads as empty
}

// An 8-byte buffer holds 7 characters. A longer line gives its first 7 and the rest of that line
// is dropped. A CR before the LF is removed, a blank line gives "", and the unterminated last line
// is still returned. After that, reads give 0, and a zero-size buffer gives -1.
TEST(Bodies, ReadLine) {
  const std::string text = "first line\r\nsecond\nthis line is twenty!\n1234567\n123456\r\n\r\nlast";
  for (const std::string &wire :
       {"HTTP/1.1 200 OK\r\n\r\n" + text,
        chunked("9\r\nfirst lin\r\n" + [&] {
          std::string rest = text.substr(9);
          char size[16];
          // The size of the second chunk, written in hexadecimal as chunk framing needs.
          snprintf(size, sizeof size, "%zx", rest.size());
          return std::string(size) + "\r\n" + rest + "\r\n0\r\n\r\n";
        }())}) {
    for (size_t piece : PIECES) {
      SCOPED_TRACE(piece);
      MemConn m(wire, piece);
      ASSERT_EQ(m.head(), 0);
      std::vector<std::string> lines;
      char buf[8];
      int rc;
      while ((rc = vt_src_read_line(m.c.get(), &m.src, buf, sizeof buf, 0)) == 1) lines.emplace_back(buf);
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(lines, (std::vector<std::string>{"first l", "second", "this li", "1234567", "123456", "", "last"}));
      EXPECT_EQ(vt_src_read_line(m.c.get(), &m.src, buf, sizeof buf, 0), 0);
      EXPECT_EQ(vt_src_read_line(m.c.get(), &m.src, buf, 0, 0), -1);
    }
  }
}

TEST(Bodies, LineLimitIsOneMebibyte) {
  std::string line(VT_LINE_LIMIT + 10, 'x');
  MemConn m("HTTP/1.1 200 OK\r\n\r\n" + line + "\nnext\n", 0);
  ASSERT_EQ(m.head(), 0);
  std::vector<char> buf(2 * VT_LINE_LIMIT);
  // The buffer could hold twice VT_LINE_LIMIT, yet only VT_LINE_LIMIT characters are kept, and the
  // rest of the line is dropped up to its newline.
  ASSERT_EQ(vt_src_read_line(m.c.get(), &m.src, buf.data(), buf.size(), 0), 1);
  EXPECT_EQ(strlen(buf.data()), (size_t)VT_LINE_LIMIT);
  ASSERT_EQ(vt_src_read_line(m.c.get(), &m.src, buf.data(), buf.size(), 0), 1);
  EXPECT_STREQ(buf.data(), "next");
}

TEST(RequestHead, HostPortAndLimits) {
  struct {
    int tls;
    int port;
    const char *host_line;
  } cases[] = {{1, 443, "Host: h\r\n"}, {1, 8443, "Host: h:8443\r\n"}, {0, 443, "Host: h:443\r\n"}, {0, 80, "Host: h\r\n"}};
  std::unique_ptr<vt_conn> c(new vt_conn());
  snprintf(c->host, sizeof c->host, "h");
  char head[8192];
  for (const auto &k : cases) {
    c->tls = k.tls;
    c->port = k.port;
    long n = vt_build_head(c.get(), "GET", "/", nullptr, nullptr, nullptr, 0, head, nullptr, 0);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::string(head, (size_t)n).find(std::string("\r\n") + k.host_line), std::string::npos);
  }
  c->tls = 0;
  c->port = 80;
  // The head built for target "/" minus its one target character gives the fixed part, so a target
  // of 8191 - fixed characters makes the head exactly 8191 bytes long.
  const long fixed = vt_build_head(c.get(), "GET", "/", nullptr, nullptr, nullptr, 0, head, nullptr, 0) - 1;
  std::string target = "/" + std::string((size_t)(8191 - fixed - 1), 't');
  EXPECT_EQ(vt_build_head(c.get(), "GET", target.c_str(), nullptr, nullptr, nullptr, 0, head, nullptr, 0), 8191);
  target += "t";
  char err[64] = "";
  // One more target character passes the limit, and the call fails with -1 and a message.
  EXPECT_EQ(vt_build_head(c.get(), "GET", target.c_str(), nullptr, nullptr, nullptr, 0, head, err, sizeof err), -1);
  EXPECT_STREQ(err, "request too large");
  // An empty body, whatever the method, carries no Content-Length.
  long n = vt_build_head(c.get(), "POST", "/", nullptr, "", "x", 0, head, nullptr, 0);
  EXPECT_EQ(std::string(head, (size_t)n).find("Content-Length"), std::string::npos);
  EXPECT_EQ(std::string(head, (size_t)n).find("Authorization"), std::string::npos);
}

TEST(Connection, CloseTwiceAndZeroLengthSend) {
  std::unique_ptr<vt_conn> c(new vt_conn());
  c->sock = PLAT_SOCK_INVALID;
  c->response.status = 201;
  char err[32] = "untouched";
  EXPECT_EQ(vt_send_all(c.get(), "", 0, 0, err, sizeof err), 0);
  // On an invalid socket, zero bytes succeed at once, while one byte fails with "send timeout".
  EXPECT_EQ(vt_send_all(c.get(), "x", 1, 1, err, sizeof err), -1);
  EXPECT_STREQ(err, "send timeout");
  vt_conn_close(c.get());
  // A second close leaves sock invalid and keeps the response record, status included.
  vt_conn_close(c.get());
  EXPECT_EQ(c->sock, PLAT_SOCK_INVALID);
  EXPECT_EQ(c->response.status, 201);
  // A closed connection cannot be refilled, even with a deadline one second ahead.
  EXPECT_EQ(vt_fill(c.get(), vt_now_ms() + 1000), -1);
}

TEST(Clock, MillisecondsSince1601) {
  // 2020-01-01 00:00 UTC is 13,222,310,400 s after 1601-01-01.
  EXPECT_GT(vt_now_ms(), 13222310400000LL);
}

}  // namespace
