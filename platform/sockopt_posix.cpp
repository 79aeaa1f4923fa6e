/* Socket options on POSIX systems; see sockopt.h. */
#include "platform/sockopt.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

int plat_sock_nodelay(plat_sock s) {
  int on = 1;
  return setsockopt((int)s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 ? 0 : -1;
}
