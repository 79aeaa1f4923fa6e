#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "http/internal.h"
#include "http/proxy/proxy.h"

namespace {

const char *const PROXY_VARS[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"};

/* Every test of this binary starts without the proxy variables of the
 * shell that ran it, so a developer's company proxy never reroutes the
 * loopback peers of the other tests. */
struct NoOuterProxy {
  NoOuterProxy() {
    for (const char *v : PROXY_VARS) unsetenv(v);
  }
} no_outer_proxy;

struct NoProxyCase {
  const char *list;
  const char *host;
  int port;
  int match;
};

TEST(NoProxy, MatchingTable) {
  const NoProxyCase cases[] = {
      // "*" and nothing
      {"*", "api.github.com", 443, 1},
      {" * ", "10.1.2.3", 80, 1},
      {"example.com,*", "api.github.com", 443, 1},
      {"", "api.github.com", 443, 0},
      {nullptr, "api.github.com", 443, 0},
      {"*.github.com", "api.github.com", 443, 0},
      // exact host and subdomains, never a mere suffix
      {"api.github.com", "api.github.com", 443, 1},
      {"github.com", "api.github.com", 443, 1},
      {"github.com", "a.b.github.com", 443, 1},
      {"github.com", "notgithub.com", 443, 0},
      {"api.github.com", "github.com", 443, 0},
      {"hub.com", "github.com", 443, 0},
      // leading dot ignored, trailing dots on either side too
      {".github.com", "github.com", 443, 1},
      {".github.com", "api.github.com", 443, 1},
      {"github.com.", "api.github.com", 443, 1},
      {"github.com", "api.github.com.", 443, 1},
      {".", "api.github.com", 443, 0},
      // ports
      {"ghe.corp:8443", "ghe.corp", 8443, 1},
      {"ghe.corp:8443", "ghe.corp", 443, 0},
      {"corp:8443", "ghe.corp", 8443, 1},
      {"ghe.corp:", "ghe.corp", 443, 0},
      {"ghe.corp:0", "ghe.corp", 443, 0},
      {"ghe.corp:99999", "ghe.corp", 443, 0},
      {"ghe.corp:x", "ghe.corp", 443, 0},
      // IPv4 compares as an address, never as a name
      {"127.0.0.1", "127.0.0.1", 8150, 1},
      {"127.0.0.1:8150", "127.0.0.1", 8150, 1},
      {"127.0.0.1:8150", "127.0.0.1", 8151, 0},
      // only the dotted-decimal spelling is an address: a leading zero is
      // octal to resolvers, so "127.0.0.01" names no address here
      {"127.0.0.01", "127.0.0.1", 80, 0},
      {"127.0.0.010", "127.0.0.10", 80, 0},
      {"127.1", "127.0.0.1", 80, 0},
      {"0x7f.0.0.1", "127.0.0.1", 80, 0},
      {"2130706433", "127.0.0.1", 80, 0},
      // address ranges, IPv4 and IPv6
      {"10.0.0.0/8", "10.1.2.3", 443, 1},
      {"10.0.0.0/8", "11.1.2.3", 443, 0},
      {"192.168.4.0/22", "192.168.7.255", 443, 1},
      {"192.168.4.0/22", "192.168.8.0", 443, 0},
      {"127.0.0.1/32", "127.0.0.1", 80, 1},
      {"127.0.0.1/32", "127.0.0.2", 80, 0},
      {"0.0.0.0/0", "203.0.113.9", 80, 1},
      {"10.0.0.0/8", "::ffff:10.0.0.1", 80, 1},
      {"fd00::/8", "fd12:3456::1", 443, 1},
      {"fd00::/8", "[fd12::1]", 443, 1},
      {"fd00::/8", "fe80::1", 443, 0},
      {"2001:db8::/127", "2001:db8::1", 443, 1},
      {"2001:db8::/127", "2001:db8::2", 443, 0},
      {"::/0", "::1", 443, 1},
      {"10.0.0.0/8", "example.com", 443, 0},
      {"10.0.0.0/33", "10.0.0.1", 443, 0},
      {"fd00::/129", "fd00::1", 443, 0},
      {"10.0.0.0/", "10.0.0.1", 443, 0},
      {"10.0.0.0/x", "10.0.0.1", 443, 0},
      {"010.0.0.0/8", "10.0.0.1", 443, 0},
      {"example.com/8", "example.com", 443, 0},
      {"0.0.1", "127.0.0.1", 80, 0},
      {"0.1", "10.0.0.1", 80, 0},
      {"127.0.0.2", "127.0.0.1", 80, 0},
      {"localhost", "127.0.0.1", 80, 0},
      {"127.0.0.1", "localhost", 80, 0},
      {"::ffff:127.0.0.1", "127.0.0.1", 80, 1},
      // IPv6 bare or in brackets, any spelling of the same address
      {"::1", "::1", 80, 1},
      {"[::1]", "::1", 80, 1},
      {"::1", "[::1]", 80, 1},
      {"[::1]:8080", "[::1]", 8080, 1},
      {"[::1]:8080", "::1", 80, 0},
      {"0:0:0:0:0:0:0:1", "::1", 80, 1},
      {"2001:DB8::A", "2001:db8:0:0:0:0:0:a", 443, 1},
      {"2001:db8::a", "2001:db8::b", 443, 0},
      {"[::1", "::1", 80, 0},
      {"[::1]x", "::1", 80, 0},
      {"[localhost]", "localhost", 80, 0},
      {"1::2::3", "1::2::3", 80, 0},
      // case
      {"GitHub.COM", "api.github.com", 443, 1},
      {"github.com", "API.GITHUB.COM", 443, 1},
      // empty entries and blanks around entries
      {",,", "github.com", 443, 0},
      {" , ,\tgithub.com\t, ", "api.github.com", 443, 1},
      {"a.example, b.example ,  localhost ", "localhost", 8150, 1},
      {"a.example,,localhost", "localhost", 8150, 1},
      {"git hub.com", "hub.com", 443, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("list=") + (c.list ? c.list : "(null)") + " host=" + c.host + ":" +
                 std::to_string(c.port));
    EXPECT_EQ(vt_no_proxy_match(c.list, c.host, c.port), c.match);
  }
}

TEST(IpParse, Spellings) {
  unsigned char a[16], b[16];
  ASSERT_EQ(vt_ip_parse("::ffff:10.0.0.1", 15, a), 1);
  ASSERT_EQ(vt_ip_parse("10.0.0.1", 8, b), 1);
  EXPECT_EQ(memcmp(a, b, 16), 0);
  ASSERT_EQ(vt_ip_parse("1:2:3:4:5:6:7:8", 15, a), 1);
  EXPECT_EQ(a[15], 8);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[1], 1);
  ASSERT_EQ(vt_ip_parse("::", 2, a), 1);
  for (unsigned char x : a) EXPECT_EQ(x, 0);
  for (const char *bad : {"", ":", ":::", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7", "1::2:", "12345::",
                          "g::1", "::1%eth0", "256.0.0.1", "1.2.3", "1.2.3.4.5", "1.2.3.", "1.2.3.4:5",
                          "1:2:3:4:5:6:7:1.2.3.4", "::1.2.3.4:5", "127.0.0.01", "010.0.0.1", "::ffff:1.2.3.04"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(vt_ip_parse(bad, strlen(bad), a), 0);
  }
  EXPECT_EQ(vt_ip_parse("::1.2.3.4", 9, a), 1);
  EXPECT_EQ(vt_ip_parse("1:2:3:4:5:6:1.2.3.4", 19, a), 1);
}

struct ParseCase {
  const char *value;
  const char *error; /* nullptr: parses */
  const char *host;
  int port;
  int has_auth;
  const char *user;
  const char *pass;
};

TEST(ProxyParse, Table) {
  const std::string long_user(255, 'u'), long_pass(255, 'p'), too_long_user(256, 'u');
  const std::string at_limit = "http://" + long_user + ":" + long_pass + "@h";
  const std::string over_limit = "http://" + too_long_user + "@h";
  const ParseCase cases[] = {
      {"http://proxy.corp:3128", nullptr, "proxy.corp", 3128, 0, "", ""},
      {"http://proxy.corp", nullptr, "proxy.corp", 1080, 0, "", ""},
      {"HTTP://proxy.corp:8080/", nullptr, "proxy.corp", 8080, 0, "", ""},
      {"proxy.corp:3128", nullptr, "proxy.corp", 3128, 0, "", ""},
      {"  10.0.0.5:3128\t", nullptr, "10.0.0.5", 3128, 0, "", ""},
      {"http://[::1]:8888", nullptr, "::1", 8888, 0, "", ""},
      {"http://[2001:db8::5]", nullptr, "2001:db8::5", 1080, 0, "", ""},
      {"http://alice:s3cret@proxy:3128", nullptr, "proxy", 3128, 1, "alice", "s3cret"},
      {"http://alice@proxy", nullptr, "proxy", 1080, 1, "alice", ""},
      {"http://al%69ce:p%40ss%3Aw%2fd%25@proxy:3128", nullptr, "proxy", 3128, 1, "alice", "p@ss:w/d%"},
      {"http://alice:p@ss@proxy:3128", nullptr, "proxy", 3128, 1, "alice", "p@ss"},
      {"alice:pw@proxy:3128", nullptr, "proxy", 3128, 1, "alice", "pw"},
      {"http://:pw@proxy", nullptr, "proxy", 1080, 1, "", "pw"},
      {"http://@proxy", nullptr, "proxy", 1080, 0, "", ""},
      {"http://%C3%BC:%E2%9C%93@proxy", nullptr, "proxy", 1080, 1, "\xC3\xBC", "\xE2\x9C\x93"},
      {at_limit.c_str(), nullptr, "h", 1080, 1, long_user.c_str(), long_pass.c_str()},
      {"https://proxy.corp:3128", "proxy scheme not supported: https", nullptr, 0, 0, nullptr, nullptr},
      {"socks5://user:pw@proxy:1080", "proxy scheme not supported: socks5", nullptr, 0, 0, nullptr, nullptr},
      {"Socks5h://proxy", "proxy scheme not supported: Socks5h", nullptr, 0, 0, nullptr, nullptr},
      {"u:se://cr@et@proxy", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"   ", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://:3128", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://proxy:", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://proxy:0", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://proxy:65536", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://proxy:123456", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://proxy:80a", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://proxy/path", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://proxy?x", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://pro xy", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://pro_xy", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://::1:8080", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://[::1", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://[::1]x", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://[127.0.0.1]", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://[zz::1]", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://u%4:pw@proxy", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://u:pw%zz@proxy", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://u:pw%0d%0aX:y@proxy", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://u%3Av:pw@proxy", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://u:p%00w@proxy", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {over_limit.c_str(), "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://127.0.0.010:3128", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://127.1:3128", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://0x7f.0.0.1:3128", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://2130706433:3128", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://0177.0.0.1:3128", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
      {"http://127.0.0.1.:3128", "bad proxy url", nullptr, 0, 0, nullptr, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    vt_proxy p;
    char err[128] = "";
    int rc = vt_proxy_parse(c.value, &p, err, sizeof err);
    if (c.error) {
      EXPECT_EQ(rc, -1);
      EXPECT_STREQ(err, c.error);
      continue;
    }
    ASSERT_EQ(rc, 0) << err;
    EXPECT_STREQ(err, "");
    EXPECT_STREQ(p.host, c.host);
    EXPECT_EQ(p.port, c.port);
    EXPECT_EQ(p.has_auth, c.has_auth);
    EXPECT_STREQ(p.user, c.user);
    EXPECT_STREQ(p.pass, c.pass);
  }
}

TEST(ProxyParse, MessagesNeverCarryTheCredentials) {
  for (const char *v : {"https://alice:hunter2@proxy", "http://alice:hunter2@proxy/x", "ftp://alice:hunter2@p",
                        "alice:hunter2://proxy", "http://alice:hunter2@pro_xy"}) {
    SCOPED_TRACE(v);
    vt_proxy p;
    char err[256] = "";
    EXPECT_EQ(vt_proxy_parse(v, &p, err, sizeof err), -1);
    EXPECT_EQ(std::string(err).find("hunter2"), std::string::npos);
    EXPECT_EQ(std::string(err).find("alice"), std::string::npos);
  }
}

TEST(ProxyConnectRequest, ExactBytes) {
  vt_proxy p;
  char err[64];
  char out[2048];
  ASSERT_EQ(vt_proxy_parse("http://proxy:3128", &p, err, sizeof err), 0);
  long n = vt_proxy_connect_request(&p, "api.github.com", 443, out, sizeof out);
  EXPECT_EQ(std::string(out, (size_t)n), "CONNECT api.github.com:443 HTTP/1.1\r\nHost: api.github.com:443\r\n\r\n");

  // Decoded first: alice:p@ss is YWxpY2U6cEBzcw==.
  ASSERT_EQ(vt_proxy_parse("http://al%69ce:p%40ss@proxy:3128", &p, err, sizeof err), 0);
  n = vt_proxy_connect_request(&p, "ghe.corp", 8443, out, sizeof out);
  EXPECT_EQ(std::string(out, (size_t)n),
            "CONNECT ghe.corp:8443 HTTP/1.1\r\nHost: ghe.corp:8443\r\n"
            "Proxy-Authorization: Basic YWxpY2U6cEBzcw==\r\n\r\n");

  // A user without a password still sends the colon.
  ASSERT_EQ(vt_proxy_parse("http://bob@proxy", &p, err, sizeof err), 0);
  n = vt_proxy_connect_request(&p, "h", 80, out, sizeof out);
  EXPECT_NE(std::string(out, (size_t)n).find("Proxy-Authorization: Basic Ym9iOg==\r\n"), std::string::npos);

  // The longest credentials fit; a buffer that is too small is refused.
  std::string longest = "http://" + std::string(255, 'u') + ":" + std::string(255, 'p') + "@proxy";
  ASSERT_EQ(vt_proxy_parse(longest.c_str(), &p, err, sizeof err), 0);
  std::string host(255, 'h');
  EXPECT_GT(vt_proxy_connect_request(&p, host.c_str(), 65535, out, sizeof out), 0);
  EXPECT_EQ(vt_proxy_connect_request(&p, host.c_str(), 65535, out, 100), -1);
}

/* Sets the given proxy variables for one test and clears them after. */
class ProxyEnv : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char *v : PROXY_VARS) unsetenv(v);
  }
  static void set(const char *name, const char *value) { setenv(name, value, 1); }
  static std::string chosen(const char *host, int port, int tls) {
    vt_proxy p;
    char err[128] = "";
    int rc = vt_proxy_choose(host, port, tls, &p, err, sizeof err);
    if (rc < 0) return std::string("error ") + err;
    if (rc == 0) return "direct";
    return std::string(p.host) + ":" + std::to_string(p.port);
  }
};

TEST_F(ProxyEnv, NothingSetIsDirect) {
  EXPECT_EQ(chosen("api.github.com", 443, 1), "direct");
  EXPECT_EQ(chosen("api.github.com", 80, 0), "direct");
}

TEST_F(ProxyEnv, TlsTargetsReadLowerCaseFirstThenUpperCase) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has one variable for every letter case of a name";
#endif
  set("HTTPS_PROXY", "upper:1");
  EXPECT_EQ(chosen("api.github.com", 443, 1), "upper:1");
  set("https_proxy", "lower:2");
  EXPECT_EQ(chosen("api.github.com", 443, 1), "lower:2");
  set("https_proxy", "");
  EXPECT_EQ(chosen("api.github.com", 443, 1), "upper:1");
  // Plain targets never take the HTTPS variables.
  EXPECT_EQ(chosen("api.github.com", 80, 0), "direct");
}

TEST_F(ProxyEnv, PlainTargetsReadOnlyLowerCaseHttpProxy) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has one variable for every letter case of a name";
#endif
  set("HTTP_PROXY", "visitor:3128");
  EXPECT_EQ(chosen("ghe.corp", 80, 0), "direct");
  EXPECT_EQ(chosen("ghe.corp", 443, 1), "direct");
  set("http_proxy", "corp:3128");
  EXPECT_EQ(chosen("ghe.corp", 80, 0), "corp:3128");
  EXPECT_EQ(chosen("ghe.corp", 443, 1), "direct");
}

TEST_F(ProxyEnv, NoProxyLowerCaseFirstThenUpperCase) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has one variable for every letter case of a name";
#endif
  set("https_proxy", "corp:3128");
  set("NO_PROXY", "github.com");
  EXPECT_EQ(chosen("api.github.com", 443, 1), "direct");
  set("no_proxy", "ghe.corp");
  EXPECT_EQ(chosen("api.github.com", 443, 1), "corp:3128");
  EXPECT_EQ(chosen("ghe.corp", 443, 1), "direct");
  set("no_proxy", "");
  EXPECT_EQ(chosen("api.github.com", 443, 1), "direct");
}

TEST_F(ProxyEnv, LoopbackHasNoImplicitException) {
  set("http_proxy", "corp:3128");
  EXPECT_EQ(chosen("localhost", 8150, 0), "corp:3128");
  EXPECT_EQ(chosen("127.0.0.1", 8150, 0), "corp:3128");
  set("no_proxy", "localhost,127.0.0.1");
  EXPECT_EQ(chosen("localhost", 8150, 0), "direct");
  EXPECT_EQ(chosen("127.0.0.1", 8150, 0), "direct");
}

TEST_F(ProxyEnv, RefusedValuesNeverFallBackToDirect) {
  set("https_proxy", "https://corp:3128");
  EXPECT_EQ(chosen("api.github.com", 443, 1), "error proxy scheme not supported: https");
  set("https_proxy", "http://corp:port");
  EXPECT_EQ(chosen("api.github.com", 443, 1), "error bad proxy url");
  // An exempt host is reached directly whatever the proxy value.
  set("no_proxy", "github.com");
  EXPECT_EQ(chosen("api.github.com", 443, 1), "direct");
}

}  // namespace

/* The proxy lists Windows keeps for the user: which server a target takes,
 * and which hosts the exceptions keep direct. */
TEST(SystemProxy, ServerForEachKindOfTarget) {
  struct {
    const char *list;
    int tls;
    const char *server; /* nullptr: none applies */
  } cases[] = {
      {"proxy.corp:3128", 1, "proxy.corp:3128"},
      {"proxy.corp:3128", 0, "proxy.corp:3128"},
      {"http://proxy.corp:3128", 1, "http://proxy.corp:3128"},
      {"http=h:1;https=s:2", 1, "s:2"},
      {"http=h:1;https=s:2", 0, "h:1"},
      {"HTTPS=s:2", 1, "s:2"},
      {"ftp=f:3; https=s:2", 1, "s:2"},
      /* A list that names schemes covers only those. */
      {"http=h:1", 1, nullptr},
      {"socks=k:1080", 1, nullptr},
      {"https=", 1, nullptr},
      {"", 1, nullptr},
      {nullptr, 1, nullptr},
  };
  for (const auto &c : cases) {
    char out[64];
    int rc = vt_proxy_system_server(c.list, c.tls, out, sizeof out);
    SCOPED_TRACE(std::string(c.list ? c.list : "(null)") + (c.tls ? " https" : " http"));
    if (c.server) {
      EXPECT_EQ(rc, 0);
      EXPECT_STREQ(out, c.server);
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_STREQ(out, "");
    }
  }
  char small[8];
  EXPECT_EQ(vt_proxy_system_server("proxy.corp:3128", 1, small, sizeof small), -1);
}

TEST(SystemProxy, BypassTable) {
  struct {
    const char *list, *host;
    int port, direct;
  } cases[] = {
      {"<local>", "intranet", 443, 1},
      {"<LOCAL>", "intranet", 443, 1},
      {"<local>", "api.github.com", 443, 0},
      {"<local>", "10.1.2.3", 443, 0},
      {"<local>", "::1", 443, 0},
      {"*.corp.example", "ghe.corp.example", 443, 1},
      {"*.corp.example", "corp.example", 443, 0},
      {"*.CORP.example", "ghe.corp.EXAMPLE", 443, 1},
      {"10.*", "10.1.2.3", 443, 1},
      {"10.*", "110.1.2.3", 443, 0},
      {"192.168.?.1", "192.168.5.1", 443, 1},
      {"ghe.corp:8443", "ghe.corp", 8443, 1},
      {"ghe.corp:8443", "ghe.corp", 443, 0},
      {"https://ghe.corp", "ghe.corp", 443, 1},
      {"a.example;  ghe.corp ;b", "ghe.corp", 443, 1},
      {"a.example,ghe.corp", "ghe.corp", 443, 1},
      {"github.com", "api.github.com", 443, 0},
      {"*", "api.github.com", 443, 1},
      {"", "api.github.com", 443, 0},
      {nullptr, "api.github.com", 443, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.list ? c.list : "(null)") + " / " + c.host);
    EXPECT_EQ(vt_proxy_system_bypass(c.list, c.host, c.port), c.direct);
  }
}
