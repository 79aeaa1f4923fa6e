/* The candidate-by-candidate connect on addresses the resolver would not
 * give: a Unix-domain listener lets a test make a connect fail at once. */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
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

}  // namespace
