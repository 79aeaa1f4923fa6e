/* Readiness waits and the candidate-by-candidate TCP connect. */
#include <cstdio>

#include "http/internal.h"
#include "platform/proc.h"

/* No single wait lasts longer, whatever the deadline. */
static const int64_t WAIT_SLICE_MS = 30000;
static const int64_t DEFAULT_CONNECT_MS = 10000;
static const int64_t CANDIDATE_MIN_MS = 1500;
static const int64_t CANDIDATE_MAX_MS = 3000;

static int g_wsa_started = 0;

static int wait_socket(plat_sock s, int for_write, int64_t deadline) {
  for (;;) {
    int64_t left = deadline - vt_now_ms();
    if (left <= 0) return 0;
    if (left > WAIT_SLICE_MS) left = WAIT_SLICE_MS;
    int r = plat_wait_socket(s, for_write, (int)left);
    if (r == PLAT_WAIT_READY) return 1;
    if (r != PLAT_WAIT_INTERRUPTED) return 0;
  }
}

int vt_wait_readable(plat_sock s, int64_t deadline) { return wait_socket(s, 0, deadline); }

int vt_wait_writable(plat_sock s, int64_t deadline) { return wait_socket(s, 1, deadline); }

/* The candidate loop. With `hard` set, no candidate starts or waits past
 * `deadline`; otherwise each gets its fair try whatever the deadline. */
static plat_sock connect_candidates(const char *host, int port, const plat_addr *list, int64_t deadline, bool hard,
                                    char *err, size_t errsz) {
  int total = 0;
  for (const plat_addr *a = list; a; a = a->next) total++;
  int tried = 0;
  for (const plat_addr *a = list; a; a = a->next) {
    int64_t t = vt_now_ms();
    if (hard && t >= deadline) break;
    tried++;
    int left = total - tried;
    plat_sock s = plat_socket_for(a);
    if (s == PLAT_SOCK_INVALID) continue;
    int code = 0;
    /* plat_connect_start already counts a connect under way as started; any
     * other error, "try again" included, means this socket never connects. */
    if (plat_connect_start(s, a, &code) != 0) {
      if (vt_verbose())
        fprintf(stderr, "vt_http_tls: connect %s:%d family %d failed up front (wsa %d), %d candidate(s) left\n",
                host, port, a->family, code, left);
      plat_close_socket(s);
      continue;
    }
    /* Every candidate gets a fair try, even once the overall deadline has
     * passed (unless that deadline is hard), and none holds up the next one
     * for long. */
    int64_t budget = deadline - t;
    if (budget < CANDIDATE_MIN_MS) budget = CANDIDATE_MIN_MS;
    if (budget > CANDIDATE_MAX_MS) budget = CANDIDATE_MAX_MS;
    if (hard && t + budget > deadline) budget = deadline - t;
    if (vt_wait_writable(s, t + budget)) {
      int so = 0;
      if (plat_so_error(s, &so) == 0 && so == 0) return s;
      if (vt_verbose())
        fprintf(stderr, "vt_http_tls: connect %s:%d family %d refused (so_error %d), %d candidate(s) left\n",
                host, port, a->family, so, left);
    } else if (vt_verbose()) {
      fprintf(stderr, "vt_http_tls: connect %s:%d family %d timed out after %lld ms (%d candidate(s) tried)\n",
              host, port, a->family, (long long)budget, tried);
    }
    plat_close_socket(s);
  }
  vt_errf(err, errsz, "connect to %s:%d failed", host, port);
  return PLAT_SOCK_INVALID;
}

plat_sock vt_connect_list(const char *host, int port, const plat_addr *list, int64_t deadline, char *err,
                          size_t errsz) {
  return connect_candidates(host, port, list, deadline, false, err, errsz);
}

plat_sock vt_connect_list_until(const char *host, int port, const plat_addr *list, int64_t deadline, char *err,
                                size_t errsz) {
  return connect_candidates(host, port, list, deadline, true, err, errsz);
}

static plat_sock resolve_and_connect(const char *host, int port, int64_t deadline, bool hard, char *err,
                                     size_t errsz) {
  if (!g_wsa_started) {
    plat_net_start();
    g_wsa_started = 1;
  }
  plat_addr *list = nullptr;
  if (plat_resolve(host, port, &list) != 0) {
    vt_errf(err, errsz, "dns failure for %s", host ? host : "");
    return PLAT_SOCK_INVALID;
  }
  plat_sock s = connect_candidates(host, port, list, deadline, hard, err, errsz);
  plat_addr_free(list);
  return s;
}

plat_sock vt_connect_timeout(const char *host, int port, int64_t timeout_ms, char *err, size_t errsz) {
  int64_t deadline = vt_now_ms() + (timeout_ms <= 0 ? DEFAULT_CONNECT_MS : timeout_ms);
  return resolve_and_connect(host, port, deadline, false, err, errsz);
}

plat_sock vt_connect_until(const char *host, int port, int64_t deadline, char *err, size_t errsz) {
  return resolve_and_connect(host, port, deadline, true, err, errsz);
}
