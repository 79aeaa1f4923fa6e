/*
 * Sockets: name resolution, non-blocking TCP connect, readiness waits, send,
 * receive and close. Sends never raise a signal: writing to a connection the
 * peer has reset is an error return.
 */
#pragma once
#include <cstddef>
#include <cstdint>

/* A socket handle; PLAT_SOCK_INVALID (all bits set) when there is none. */
typedef intptr_t plat_sock;
#define PLAT_SOCK_INVALID ((plat_sock)-1)

/* One resolved address, in resolver order through `next`. */
struct plat_addr {
  int family;
  int socktype;
  int protocol;
  size_t addrlen;
  unsigned char addr[128];
  plat_addr *next;
};

/* Starts the socket library once per process (a no-op where there is none
 * to start). The result may be ignored: a failed start shows up as failing
 * socket calls. 0 or -1. */
int plat_net_start(void);

/* Resolves `host` for stream sockets on `port`, IPv4 and IPv6, without
 * flags. 0 with a non-empty list in *out (free it with plat_addr_free), or
 * -1 with *out NULL. A NULL host fails. */
int plat_resolve(const char *host, int port, plat_addr **out);

/* Frees a list from plat_resolve; NULL is allowed. */
void plat_addr_free(plat_addr *list);

/* Creates a socket for `a`'s family, type and protocol, in non-blocking
 * mode. PLAT_SOCK_INVALID on failure (plat_net_error() tells why). */
plat_sock plat_socket_for(const plat_addr *a);

/* Starts a connect of non-blocking `s` to `a`. 0 when connected or under
 * way (wait for writability, then ask plat_so_error), or -1 with the
 * system's error code in *err when it failed at once. */
int plat_connect_start(plat_sock s, const plat_addr *a, int *err);

/* Reads the pending socket error of `s` into *err. 0, or -1 when it cannot
 * be read. */
int plat_so_error(plat_sock s, int *err);

/* Outcomes of plat_wait_socket. */
#define PLAT_WAIT_READY 1
#define PLAT_WAIT_TIMEOUT 0
#define PLAT_WAIT_FAILED (-1)
#define PLAT_WAIT_INTERRUPTED (-2)

/* Waits at most `ms` milliseconds (0 polls) until `s` is readable
 * (for_write 0) or writable (for_write 1). An error or hang-up on the
 * socket counts as ready, so the next call reports it. Returns one of the
 * PLAT_WAIT_ codes; an interrupted wait is not restarted here. */
int plat_wait_socket(plat_sock s, int for_write, int ms);

/* Sends up to `len` bytes without blocking and without a signal. The count
 * sent (0 or more), or -1 with plat_net_error() set. */
long plat_send(plat_sock s, const void *data, size_t len);

/* Receives up to `len` bytes without blocking. The count (more than 0), 0
 * when the peer closed in order, or -1 with plat_net_error() set. */
long plat_recv(plat_sock s, void *data, size_t len);

/* Closes `s`; PLAT_SOCK_INVALID is ignored. */
void plat_close_socket(plat_sock s);

/* The error code of the last failed socket call of this thread. */
int plat_net_error(void);

/* 1 when `err` means "not yet, try again later" (would block, connect in
 * progress) or an interrupted call, else 0. */
int plat_net_retryable(int err);
