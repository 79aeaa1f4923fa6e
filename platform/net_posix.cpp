/* POSIX sockets; see net.h. */
#include "platform/net.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Always succeeds on POSIX, since there is no socket library to start.
int plat_net_start(void) { return 0; }

plat_sock plat_socket_for(const plat_addr *a) {
  // SOCK_CLOEXEC is ORed into the type, so the descriptor is not inherited across exec and no
  // separate fcntl call is needed.
  int fd = socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
  if (fd < 0) return PLAT_SOCK_INVALID;
  int flags = fcntl(fd, F_GETFL, 0);
  // This is a read-modify-write of the status flags, so the flags already set stay set; on failure
  // the half-made socket is closed.
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    // errno is saved around close() so that plat_net_error() still reports why fcntl failed.
    int saved = errno;
    close(fd);
    errno = saved;
    return PLAT_SOCK_INVALID;
  }
  /* A TLS handshake writes several small records in a row; waiting for the
   * peer's delayed ACK between them would stall each exchange by ~40 ms. */
  int one = 1;
  // The result is not checked: the socket is returned either way.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return (plat_sock)fd;
}

int plat_connect_start(plat_sock s, const plat_addr *a, int *err) {
  *err = 0;
  if (connect((int)s, (const struct sockaddr *)a->addr, (socklen_t)a->addrlen) == 0) return 0;
  // An interrupted connect goes on asynchronously, so the caller handles it like EINPROGRESS: it
  // waits for writability, then reads SO_ERROR.
  if (errno == EINPROGRESS || errno == EINTR) return 0;
  *err = errno;
  return -1;
}

int plat_so_error(plat_sock s, int *err) {
  int v = 0;
  socklen_t len = sizeof v;
  // A pending error of 0 in `v` means the connect succeeded.
  if (getsockopt((int)s, SOL_SOCKET, SO_ERROR, &v, &len) != 0) return -1;
  *err = v;
  return 0;
}

int plat_wait_socket(plat_sock s, int for_write, int ms) {
  struct pollfd p;
  p.fd = (int)s;
  p.events = for_write ? POLLOUT : POLLIN;
  p.revents = 0;
  // A negative `ms` becomes 0, a poll, because poll() would read -1 as "wait forever".
  int r = poll(&p, 1, ms < 0 ? 0 : ms);
  // revents is not inspected: POLLERR or POLLHUP also make r positive and count as ready.
  if (r > 0) return PLAT_WAIT_READY;
  if (r == 0) return PLAT_WAIT_TIMEOUT;
  return errno == EINTR ? PLAT_WAIT_INTERRUPTED : PLAT_WAIT_FAILED;
}

long plat_send(plat_sock s, const void *data, size_t len) {
  // MSG_NOSIGNAL turns a write to a reset peer into an EPIPE return instead of SIGPIPE.
  ssize_t n = send((int)s, data, len, MSG_NOSIGNAL);
  return n < 0 ? -1 : (long)n;
}

long plat_recv(plat_sock s, void *data, size_t len) {
  ssize_t n = recv((int)s, data, len, 0);
  return n < 0 ? -1 : (long)n;
}

void plat_close_socket(plat_sock s) {
  if (s != PLAT_SOCK_INVALID) close((int)s);
}

// errno is per thread, so this must be read before any other call can overwrite it.
int plat_net_error(void) { return errno; }

int plat_net_retryable(int err) {
  return err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS || err == EINTR;
}
