/* Winsock 2.2 sockets; see net.h. */
#include "platform/net.h"

#include <climits>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

/* Winsock must be up before the first resolver or socket call, whichever
 * part of the program makes it; starting it with the process covers all. */
static int start_winsock(void) {
  static int started = 0;
  static int rc = -1;
  if (!started) {
    WSADATA data;
    rc = WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 0 : -1;
    started = 1;
  }
  return rc;
}

namespace {
struct winsock_at_start {
  winsock_at_start() { start_winsock(); }
};
winsock_at_start g_winsock_at_start;
}  // namespace

int plat_net_start(void) { return start_winsock(); }

plat_sock plat_socket_for(const plat_addr *a) {
  /* Not inherited: a child process never holds a connection open. */
  SOCKET s = WSASocketW(a->family, a->socktype, a->protocol, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return PLAT_SOCK_INVALID;
  u_long on = 1;
  if (ioctlsocket(s, FIONBIO, &on) != 0) {
    int saved = WSAGetLastError();
    closesocket(s);
    WSASetLastError(saved);
    return PLAT_SOCK_INVALID;
  }
  /* A TLS handshake writes several small records in a row; waiting for the
   * peer's delayed ACK between them would stall each exchange. */
  BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char *)&one, sizeof one);
  return (plat_sock)s;
}

int plat_connect_start(plat_sock s, const plat_addr *a, int *err) {
  *err = 0;
  if (connect((SOCKET)s, (const struct sockaddr *)a->addr, (int)a->addrlen) == 0) return 0;
  int e = WSAGetLastError();
  /* A non-blocking connect under way says "would block" here. */
  if (e == WSAEWOULDBLOCK || e == WSAEINPROGRESS) return 0;
  *err = e;
  return -1;
}

int plat_so_error(plat_sock s, int *err) {
  int v = 0;
  int len = sizeof v;
  if (getsockopt((SOCKET)s, SOL_SOCKET, SO_ERROR, (char *)&v, &len) != 0) return -1;
  *err = v;
  return 0;
}

int plat_wait_socket(plat_sock s, int for_write, int ms) {
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET((SOCKET)s, &ready);
  /* A failed connect shows up in the except set only, never as writable. */
  FD_SET((SOCKET)s, &failed);
  if (ms < 0) ms = 0;
  struct timeval tv;
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  int r = select(0, for_write ? nullptr : &ready, for_write ? &ready : nullptr, &failed, &tv);
  if (r > 0) return PLAT_WAIT_READY;
  if (r == 0) return PLAT_WAIT_TIMEOUT;
  return WSAGetLastError() == WSAEINTR ? PLAT_WAIT_INTERRUPTED : PLAT_WAIT_FAILED;
}

long plat_send(plat_sock s, const void *data, size_t len) {
  int n = send((SOCKET)s, (const char *)data, len > INT_MAX ? INT_MAX : (int)len, 0);
  return n == SOCKET_ERROR ? -1 : (long)n;
}

long plat_recv(plat_sock s, void *data, size_t len) {
  int n = recv((SOCKET)s, (char *)data, len > INT_MAX ? INT_MAX : (int)len, 0);
  return n == SOCKET_ERROR ? -1 : (long)n;
}

void plat_close_socket(plat_sock s) {
  if (s != PLAT_SOCK_INVALID) closesocket((SOCKET)s);
}

int plat_net_error(void) { return WSAGetLastError(); }

int plat_net_retryable(int err) { return err == WSAEWOULDBLOCK || err == WSAEINPROGRESS || err == WSAEINTR; }
