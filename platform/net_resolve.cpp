/* Name resolution, the same getaddrinfo call on POSIX and Windows; see
 * net.h. */
#include "platform/net.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

int plat_resolve(const char *host, int port, plat_addr **out) {
  *out = nullptr;
  if (!host) return -1;
  // Windows needs Winsock started before getaddrinfo; on POSIX this call does nothing.
  plat_net_start();
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  char service[16];
  // The port goes in as a decimal service string: 443 becomes "443".
  snprintf(service, sizeof service, "%d", port);
  struct addrinfo *res = nullptr;
  if (getaddrinfo(host, service, &hints, &res) != 0 || !res) return -1;
  // `tail` points at the link to fill next, so entries are appended in resolver order.
  plat_addr **tail = out;
  for (struct addrinfo *ai = res; ai; ai = ai->ai_next) {
    // An entry longer than the 128-byte addr field is skipped rather than cut short.
    if (!ai->ai_addr || ai->ai_addrlen > sizeof((*tail)->addr)) continue;
    plat_addr *a = (plat_addr *)calloc(1, sizeof(plat_addr));
    // If an allocation fails, the walk stops and the entries built so far are kept.
    if (!a) break;
    a->family = ai->ai_family;
    a->socktype = ai->ai_socktype;
    a->protocol = ai->ai_protocol;
    a->addrlen = ai->ai_addrlen;
    memcpy(a->addr, ai->ai_addr, ai->ai_addrlen);
    *tail = a;
    tail = &a->next;
  }
  freeaddrinfo(res);
  // When every entry was skipped, the list is empty and the call fails.
  return *out ? 0 : -1;
}

void plat_addr_free(plat_addr *list) {
  while (list) {
    plat_addr *next = list->next;
    free(list);
    list = next;
  }
}
