/* The candidate-by-candidate connect on addresses the resolver would not
 * give: a Unix-domain listener lets a test make a connect fail at once. */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "http/internal.h"

namespace {

/* A listener whose backlog is full: every further non-blocking connect is
 * refused at once with "try again" instead of being under way. */
struct FullListener {
  char dir[32] = "/tmp/vt-connect-XXXXXX";
  std::string path;
  int srv = -1;
  std::vector<plat_sock> held;
  plat_addr addr{};

  bool start() {
    if (!mkdtemp(dir)) return false;
    path = std::string(dir) + "/s";
    sockaddr_un sun{};
    sun.sun_family = AF_UNIX;
    snprintf(sun.sun_path, sizeof sun.sun_path, "%s", path.c_str());
    srv = socket(AF_UNIX, SOCK_STREAM, 0);
    if (srv < 0 || bind(srv, (sockaddr *)&sun, sizeof sun) != 0 || listen(srv, 0) != 0) return false;
    addr.family = AF_UNIX;
    addr.socktype = SOCK_STREAM;
    addr.protocol = 0;
    addr.addrlen = sizeof sun;
    memcpy(addr.addr, &sun, sizeof sun);
    for (int i = 0; i < 64; i++) {
      plat_sock s = plat_socket_for(&addr);
      if (s == PLAT_SOCK_INVALID) return false;
      int code = 0;
      int rc = plat_connect_start(s, &addr, &code);
      if (rc != 0) {
        plat_close_socket(s);
        return code == EAGAIN;
      }
      held.push_back(s);
    }
    return false;
  }

  ~FullListener() {
    for (plat_sock s : held) plat_close_socket(s);
    if (srv >= 0) close(srv);
    if (!path.empty()) unlink(path.c_str());
    rmdir(dir);
  }
};

TEST(Connect, CandidateRefusedAtOnceIsNotTakenForConnected) {
  FullListener l;
  ASSERT_TRUE(l.start());
  setenv("VT_VERBOSE", "", 1);
  testing::internal::CaptureStderr();
  char err[64] = "";
  plat_sock s = vt_connect_list("unix", 0, &l.addr, vt_now_ms() + 100, err, sizeof err);
  std::string said = testing::internal::GetCapturedStderr();
  unsetenv("VT_VERBOSE");
  if (s != PLAT_SOCK_INVALID) plat_close_socket(s);
  EXPECT_EQ(s, PLAT_SOCK_INVALID);
  EXPECT_STREQ(err, "connect to unix:0 failed");
  EXPECT_EQ(said, "vt_http_tls: connect unix:0 family " + std::to_string(AF_UNIX) + " failed up front (wsa " +
                      std::to_string(EAGAIN) + "), 0 candidate(s) left\n");
}

/* A loopback TCP port that never completes a connect: its accept queue
 * (of no room) is filled by a connect of its own and never accepted. */
struct Blackhole {
  int srv = -1;
  plat_sock filler = PLAT_SOCK_INVALID;
  int port = 0;

  bool start() {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sin;
    srv = socket(AF_INET, SOCK_STREAM, 0);
    if (srv < 0 || bind(srv, (sockaddr *)&sin, sizeof sin) != 0 || listen(srv, 0) != 0 ||
        getsockname(srv, (sockaddr *)&sin, &len) != 0)
      return false;
    port = ntohs(sin.sin_port);
    char err[64];
    filler = vt_connect_timeout("127.0.0.1", port, 2000, err, sizeof err);
    return filler != PLAT_SOCK_INVALID;
  }

  ~Blackhole() {
    plat_close_socket(filler);
    if (srv >= 0) close(srv);
  }
};

TEST(Connect, HardDeadlineCutsEveryCandidate) {
  Blackhole b;
  ASSERT_TRUE(b.start());
  plat_addr *one = nullptr, *two = nullptr;
  ASSERT_EQ(plat_resolve("127.0.0.1", b.port, &one), 0);
  ASSERT_EQ(plat_resolve("127.0.0.1", b.port, &two), 0);
  one->next = two;
  char err[64] = "";
  // Without a hard deadline each of the two candidates would wait 1.5 s.
  int64_t start = vt_now_ms();
  plat_sock s = vt_connect_list_until("127.0.0.1", b.port, one, start + 200, err, sizeof err);
  int64_t took = vt_now_ms() - start;
  plat_addr_free(one);
  EXPECT_EQ(s, PLAT_SOCK_INVALID);
  EXPECT_EQ(std::string(err), "connect to 127.0.0.1:" + std::to_string(b.port) + " failed");
  EXPECT_GE(took, 190);
  EXPECT_LT(took, 1000);
}

}  // namespace
