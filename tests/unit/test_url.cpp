#include <gtest/gtest.h>

#include <string>

#include "http/http.h"

namespace {

struct UrlCase {
  std::string url;
  int rc;
  const char *error_or_scheme;
  const char *host;
  int port;
  std::string path;
  int tls;
};

const char IPV4_FORM[] = "IPv4 host must be four decimal numbers without leading zeros";

TEST(UrlParse, Table) {
  const std::string h255(255, 'h');
  const UrlCase cases[] = {
      {"https://api.github.com", 0, "https", "api.github.com", 443, "/", 1},
      {"ws://relay.local:8080/events/x?since=1#frag", 0, "http", "relay.local", 8080, "/events/x?since=1", 0},
      {"wss://r.example", 0, "https", "r.example", 443, "/", 1},
      {"http://10.0.0.1:0000443", 0, "http", "10.0.0.1", 443, "/", 0},
      {"http://Host-1.Example?q=1", 0, "http", "Host-1.Example", 80, "?q=1", 0},
      {"http://h/a b", 0, "http", "h", 80, "/a", 0},
      {"http://h#frag", 0, "http", "h", 80, "/", 0},
      {"http://h /x", 0, "http", "h", 80, "/", 0},
      {"http://h\t/x", 0, "http", "h", 80, "/", 0},
      {"http://h/a\tb\x01", 0, "http", "h", 80, "/a\tb\x01", 0},
      {"https://" + h255 + "/", 0, "https", h255.c_str(), 443, "/", 1},
      {"", -1, "empty url", "", 0, "", 0},
      {"HTTPS://x/", -1, "url must start with http(s):// or ws(s)://", "", 0, "", 0},
      {"ftp://x/", -1, "url must start with http(s):// or ws(s)://", "", 0, "", 0},
      {"https:/x", -1, "url must start with http(s):// or ws(s)://", "", 0, "", 0},
      {"https://[::1]/", -1, "IPv6 literals are not supported", "", 0, "", 0},
      {"https:///repos", -1, "url has no host", "", 0, "", 0},
      {"https://?q", -1, "url has no host", "", 0, "", 0},
      {"https://:8080/", -1, "url has no host", "", 0, "", 0},
      {"https://" + std::string(256, 'h'), -1, "host too long", "", 0, "", 0},
      {"https://user@host/", -1, "userinfo in url is refused", "", 0, "", 0},
      {"https://host:pw@evil/", -1, "userinfo in url is refused", "", 0, "", 0},
      {"https://host:/", -1, "bad port", "", 0, "", 0},
      {"https://host:12345678/", -1, "bad port", "", 0, "", 0},
      {"https://host:80:80/", -1, "bad port", "", 0, "", 0},
      {"https://host:8a/", -1, "bad port", "", 0, "", 0},
      {"https://:/", -1, "bad port", "", 0, "", 0},
      {"https://host:0/", -1, "port out of range", "", 0, "", 0},
      {"https://host:70000/", -1, "port out of range", "", 0, "", 0},
      {"https://my_host/", -1, "host contains forbidden characters", "", 0, "", 0},
      {"https://h%41/", -1, "host contains forbidden characters", "", 0, "", 0},
      {"https://h\xc3\xa9.com/", -1, "host contains forbidden characters", "", 0, "", 0},
      // IPv4 only as four decimal numbers without leading zeros: every other
      // spelling is read differently by resolvers and exception lists
      {"https://127.0.0.1:8443/x", 0, "https", "127.0.0.1", 8443, "/x", 1},
      {"http://10.1.2.3", 0, "http", "10.1.2.3", 80, "/", 0},
      {"http://0.0.0.0", 0, "http", "0.0.0.0", 80, "/", 0},
      {"http://255.255.255.255", 0, "http", "255.255.255.255", 80, "/", 0},
      {"https://1.2.3.example/", 0, "https", "1.2.3.example", 443, "/", 1},
      {"https://0x7f.example/", 0, "https", "0x7f.example", 443, "/", 1},
      {"https://example.com./", 0, "https", "example.com.", 443, "/", 1},
      {"https://a.0xg/", 0, "https", "a.0xg", 443, "/", 1},
      {"https://127.0.0.010:8443/", -1, IPV4_FORM, "", 0, "", 0},
      {"https://127.1:8443/", -1, IPV4_FORM, "", 0, "", 0},
      {"https://0x7f.0.0.1:8443/", -1, IPV4_FORM, "", 0, "", 0},
      {"https://2130706433:8443/", -1, IPV4_FORM, "", 0, "", 0},
      {"https://0177.0.0.1:8443/", -1, IPV4_FORM, "", 0, "", 0},
      {"https://127.0.0.1.:8443/", -1, IPV4_FORM, "", 0, "", 0},
      {"https://127.0.0.01:8443/", -1, IPV4_FORM, "", 0, "", 0},
      {"https://1.2.3.4.5:8443/", -1, IPV4_FORM, "", 0, "", 0},
      {"https://256.0.0.1:8443/", -1, IPV4_FORM, "", 0, "", 0},
      {"https://0x7f000001:8443/", -1, IPV4_FORM, "", 0, "", 0},
      {"https://1.2.3.0x:8443/", -1, IPV4_FORM, "", 0, "", 0},
      {"https://example.123:8443/", -1, IPV4_FORM, "", 0, "", 0},
      {"https://host.0X1F:8443/", -1, IPV4_FORM, "", 0, "", 0},
      {"https://0.0.0.00:8443/", -1, IPV4_FORM, "", 0, "", 0},
  };
  for (const UrlCase &c : cases) {
    SCOPED_TRACE(c.url);
    vt_url u;
    char err[128] = "untouched";
    ASSERT_EQ(vt_url_parse(c.url.c_str(), &u, err, sizeof err), c.rc);
    if (c.rc != 0) {
      EXPECT_STREQ(err, c.error_or_scheme);
      continue;
    }
    EXPECT_STREQ(err, "untouched");
    EXPECT_STREQ(u.scheme, c.error_or_scheme);
    EXPECT_STREQ(u.host, c.host);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(std::string(u.path), c.path);
    EXPECT_EQ(u.tls, c.tls);
  }
}

TEST(UrlParse, NullUrlAndErrorBuffers) {
  vt_url u;
  char err[6] = "xxxxx";
  EXPECT_EQ(vt_url_parse(nullptr, &u, err, sizeof err), -1);
  EXPECT_STREQ(err, "empty");  // cut to the buffer, always terminated
  EXPECT_EQ(vt_url_parse("nope", &u, nullptr, 0), -1);
  char one[1] = {'z'};
  EXPECT_EQ(vt_url_parse("nope", &u, one, 0), -1);
  EXPECT_EQ(one[0], 'z');
}

TEST(UrlParse, LongPathIsCutTo1023) {
  std::string path = "/" + std::string(1999, 'p');
  vt_url u;
  ASSERT_EQ(vt_url_parse(("http://h" + path).c_str(), &u, nullptr, 0), 0);
  EXPECT_EQ(std::string(u.path), path.substr(0, 1023));
}

TEST(UrlEncode, Table) {
  struct {
    const char *src;
    size_t size;
    const char *want;
  } cases[] = {
      {"a b/c", 64, "a%20b%2Fc"},
      {"\xc3\xa9", 64, "%C3%A9"},
      {"AZaz09-._~", 64, "AZaz09-._~"},
      {"+&=?#%", 64, "%2B%26%3D%3F%23%25"},
      {"a b", 4, "a"},
      {"a b", 5, "a%20"},
      {"abc", 3, "ab"},
      {"", 8, ""},
      {nullptr, 8, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.src ? c.src : "(null)");
    char dst[64];
    memset(dst, '#', sizeof dst);
    vt_url_encode(c.src, dst, c.size);
    EXPECT_STREQ(dst, c.want);
  }
  char untouched = '#';
  vt_url_encode("abc", &untouched, 0);
  EXPECT_EQ(untouched, '#');
}

}  // namespace
