/* Choosing a proxy from the environment and opening a CONNECT tunnel
 * through it; see proxy.h. */
#include "http/proxy/proxy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "http/internal.h"
#include "platform/env.h"

static const int64_t DEFAULT_CONNECT_MS = 10000;
/* CONNECT line, Host line and Basic credentials of the longest user and
 * password, with room to spare. */
#define CONNECT_REQUEST_MAX 2048

/* A variable's value, or NULL when it is unset or empty. */
static const char *env_value(const char *name) {
  const char *v = plat_getenv(name);
  return v && *v ? v : nullptr;
}

const char *vt_proxy_env(int tls) {
  if (tls) {
    const char *v = env_value("https_proxy");
    return v ? v : env_value("HTTPS_PROXY");
  }
  /* Never HTTP_PROXY: under CGI that is the visitor's "Proxy:" header.
   * Where variable names ignore case (Windows), http_proxy finds that very
   * variable, so under CGI a value shared with HTTP_PROXY is not taken. */
  const char *v = env_value("http_proxy");
  if (v && plat_getenv("GATEWAY_INTERFACE") && v == plat_getenv("HTTP_PROXY")) return nullptr;
  return v;
}

const char *vt_no_proxy_env(void) {
  const char *v = env_value("no_proxy");
  return v ? v : env_value("NO_PROXY");
}

int vt_proxy_choose(const char *host, int port, int tls, vt_proxy *out, char *err, size_t errsz) {
  const char *value = vt_proxy_env(tls);
  if (vt_no_proxy_match(vt_no_proxy_env(), host, port)) return 0;
  if (value) return vt_proxy_parse(value, out, err, errsz) == 0 ? 1 : -1;
  /* Any proxy variable, even one for the other kind of target, means the
   * environment decides. The system's settings are the user's desktop
   * settings: a web server's CGI program does not take them either. */
  if (vt_proxy_env(!tls) || plat_getenv("GATEWAY_INTERFACE")) return 0;
  return vt_proxy_system_choose(host, port, tls, out, err, errsz);
}

/* Clears memory that held credentials in a way the compiler keeps. */
static void wipe(void *p, size_t n) {
  volatile unsigned char *b = (volatile unsigned char *)p;
  while (n--) *b++ = 0;
}

long vt_proxy_connect_request(const vt_proxy *p, const char *host, int port, char *out, size_t outsz) {
  int n = snprintf(out, outsz, "CONNECT %s:%d HTTP/1.1\r\nHost: %s:%d\r\n", host, port, host, port);
  if (n < 0 || (size_t)n >= outsz) return -1;
  size_t used = (size_t)n;
  if (p->has_auth) {
    char pair[2 * VT_PROXY_CRED_MAX + 2];
    char b64[4 * ((sizeof pair + 2) / 3) + 1];
    int plen = snprintf(pair, sizeof pair, "%s:%s", p->user, p->pass);
    vt_base64((const unsigned char *)pair, (size_t)plen, b64);
    n = snprintf(out + used, outsz - used, "Proxy-Authorization: Basic %s\r\n", b64);
    wipe(pair, sizeof pair);
    wipe(b64, sizeof b64);
    if (n < 0 || (size_t)n >= outsz - used) return -1;
    used += (size_t)n;
  }
  if (used + 2 >= outsz) return -1;
  memcpy(out + used, "\r\n", 3);
  return (long)used + 2;
}

/* The proxy's host as a message shows it: IPv6 in brackets. */
static void host_port(const vt_proxy *p, char *out, size_t outsz) {
  snprintf(out, outsz, strchr(p->host, ':') ? "[%s]:%d" : "%s:%d", p->host, p->port);
}

/* Reads through the socket like the response readers do, noting a read
 * that ended before the deadline (an orderly end or a reset), so a proxy
 * that hangs up is told apart from one that stalls. */
struct tunnel_source {
  int ended;
};

static int tunnel_refill(vt_conn *c, void *ctx, int64_t deadline) {
  int r = vt_fill(c, deadline);
  if (r == 0 || (r < 0 && vt_now_ms() < deadline)) ((tunnel_source *)ctx)->ended = 1;
  return r;
}

/* Asks the proxy on c->sock for a tunnel to c->host:c->port and reads its
 * answer before `deadline`. 0 when the tunnel is open. */
static int open_tunnel(vt_conn *c, const vt_proxy *p, int64_t deadline, char *err, size_t errsz) {
  char request[CONNECT_REQUEST_MAX];
  long n = vt_proxy_connect_request(p, c->host, c->port, request, sizeof request);
  if (n < 0) {
    vt_errf(err, errsz, "bad proxy url");
    return -1;
  }
  int64_t left = deadline - vt_now_ms();
  int rc = vt_send_all(c, request, (size_t)n, left > 0 ? left : 1, err, errsz);
  wipe(request, sizeof request);
  if (rc != 0) return -1;

  vt_response_reset(c);
  tunnel_source ts = {0};
  const vt_source src = {tunnel_refill, &ts};
  char why[128] = "";
  if (vt_read_head(c, &src, deadline, why, sizeof why) != 0) {
    if (ts.ended) vt_errf(err, errsz, "proxy closed the connection");
    else if (strcmp(why, "bad status line") == 0) vt_errf(err, errsz, "bad status line from proxy");
    else vt_errf(err, errsz, "%s", why);
    return -1;
  }
  int status = c->response.status;
  if (status < 100 || status > 999) {
    vt_errf(err, errsz, "bad status line from proxy");
    return -1;
  }
  if (status < 200 || status > 299) {
    /* A 401 to a CONNECT comes from the proxy itself (the origin is not
     * reached yet): some proxies answer credentials they reject that way. */
    vt_errf(err, errsz, "proxy refused CONNECT: HTTP %d%s", status,
            status == 407 || status == 401 ? " (proxy authentication required)" : "");
    return -1;
  }
  /* The origin speaks only after the client, so nothing may follow the
   * answer yet; bytes that did would be lost to the request reader. */
  if (c->rpos < c->rlen) {
    vt_errf(err, errsz, "bad status line from proxy");
    return -1;
  }
  vt_response_reset(c);
  return 0;
}

/* Connects before `deadline`; with `hard` set no connect waits past it
 * (see vt_connect_until), else each candidate gets its fair try. */
static int connect_by(vt_conn *c, int64_t deadline, bool hard, char *err, size_t errsz) {
  vt_proxy proxy;
  int how = vt_proxy_choose(c->host, c->port, c->tls, &proxy, err, errsz);
  if (how < 0) return -1;
  if (how == 0) {
    c->sock = hard ? vt_connect_until(c->host, c->port, deadline, err, errsz)
                   : vt_connect_timeout(c->host, c->port, deadline - vt_now_ms(), err, errsz);
    return c->sock == PLAT_SOCK_INVALID ? -1 : 0;
  }
  char where[300];
  host_port(&proxy, where, sizeof where);
  if (vt_verbose()) fprintf(stderr, "vt_http_tls: proxy %s for %s:%d\n", where, c->host, c->port);
  /* The deadline a handshake set before a pinned reconnect stays its own. */
  int64_t saved_deadline = c->deadline;
  char why[256];
  c->sock = hard ? vt_connect_until(proxy.host, proxy.port, deadline, why, sizeof why)
                 : vt_connect_timeout(proxy.host, proxy.port, deadline - vt_now_ms(), why, sizeof why);
  int rc = 0;
  if (c->sock == PLAT_SOCK_INVALID) {
    if (vt_verbose()) fprintf(stderr, "vt_http_tls: proxy %s: %s\n", where, why);
    vt_errf(err, errsz, "proxy connect to %s failed", where);
    rc = -1;
  } else if (open_tunnel(c, &proxy, deadline, err, errsz) != 0) {
    plat_close_socket(c->sock);
    c->sock = PLAT_SOCK_INVALID;
    rc = -1;
  }
  wipe(&proxy, sizeof proxy);
  c->deadline = saved_deadline;
  return rc;
}

int vt_conn_connect(vt_conn *c, int timeout_ms, char *err, size_t errsz) {
  return connect_by(c, vt_now_ms() + (timeout_ms <= 0 ? DEFAULT_CONNECT_MS : timeout_ms), false, err, errsz);
}

int vt_conn_connect_until(vt_conn *c, int64_t deadline, char *err, size_t errsz) {
  return connect_by(c, deadline, true, err, errsz);
}
