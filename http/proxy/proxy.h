/*
 * http/proxy/: reaching hosts through an HTTP proxy: the proxy's URL, the
 * exception lists, the user's system proxy (platform/proxy.h) and the
 * CONNECT tunnel. It uses the HTTP core (the connection record and its
 * response reader) and platform/; the core's TCP connect
 * (vt_conn_connect, declared in http/internal.h) is this layer's.
 *
 * Reaching hosts through an HTTP proxy, the way command-line tools on Linux
 * and Windows already read it from the environment:
 *
 *   https:// and wss:// targets   https_proxy, else HTTPS_PROXY
 *   http:// and ws:// targets     http_proxy only
 *   exceptions                    no_proxy, else NO_PROXY
 *
 * The upper-case HTTP_PROXY is never read: under CGI it carries the
 * visitor's "Proxy:" request header, so honouring it would let anyone who
 * can reach the settings page send the token's traffic to a host of their
 * choice. Where variable names ignore case (Windows), http_proxy is that
 * same variable, so under CGI it is then not taken either. An empty
 * variable counts as unset. With no variable set, the proxy that the user
 * set in Windows applies (never under CGI).
 *
 * Every connection through a proxy is a CONNECT tunnel, for plain targets
 * too: the proxy relays bytes and never sees (or rewrites) a request, and
 * TLS runs end to end with the origin inside the tunnel.
 */
#pragma once
#include <cstddef>

#include "http/http.h"

/* The default proxy port when the URL names none. */
#define VT_PROXY_DEFAULT_PORT 1080
/* The longest user name and password, after percent-decoding. */
#define VT_PROXY_CRED_MAX 255

/* A parsed proxy URL. Holds credentials: never print it. */
struct vt_proxy {
  char host[256]; /* name, IPv4, or IPv6 without its brackets */
  int port;
  int has_auth;   /* 1 when the URL had a user part */
  char user[VT_PROXY_CRED_MAX + 1];
  char pass[VT_PROXY_CRED_MAX + 1];
};

/* Parses a proxy value: "[http://][user[:password]@]host[:port][/]" (the
 * scheme in any case; port 1080 when absent; user and password
 * percent-decoded; IPv6 hosts in brackets; IPv4 hosts only as vt_url_parse
 * takes them). 0, or -1 with "proxy scheme not
 * supported: SCHEME" for any scheme but http, or "bad proxy url" for
 * anything else that does not parse. The messages never repeat the value's
 * credentials. */
int vt_proxy_parse(const char *value, vt_proxy *out, char *err, size_t errsz);

/* 1 when `host` (a name, an IPv4 address, or an IPv6 address bare or in
 * brackets) on `port` is exempt under the NO_PROXY-style `list`: entries
 * separated by commas, blanks around them ignored; "*" matches every host;
 * a name matches itself and its subdomains, case-insensitively, a leading
 * dot ignored; "name:port" and "[v6]:port" match that port only; IP
 * literals compare as addresses, never as names; "ADDRESS/BITS" (such as
 * 10.0.0.0/8 or fd00::/8) matches the IP literals in that range. An IPv4
 * address counts only in its dotted-decimal form (no leading zeros). 0
 * otherwise (also for a NULL or empty list). */
int vt_no_proxy_match(const char *list, const char *host, int port);

/* The proxy value that applies to a TLS (`tls` 1) or plain target, or NULL
 * when none is set. */
const char *vt_proxy_env(int tls);

/* The exception list in force (no_proxy, else NO_PROXY), or NULL. */
const char *vt_no_proxy_env(void);

/* Decides how to reach `host`:`port` from the environment, read afresh:
 * 0 direct, 1 through the proxy in `out`, -1 when the proxy value is
 * refused (the reason in `err`; there is no direct fallback). The
 * exceptions in no_proxy apply in every case. When no proxy variable is
 * set at all and the program is no CGI program, the system's proxy
 * settings decide (vt_proxy_system_choose). */
int vt_proxy_choose(const char *host, int port, int tls, vt_proxy *out, char *err, size_t errsz);

/* The system's static proxy settings (Windows' Internet settings; none on
 * POSIX) for `host`:`port`: 0 direct, 1 through the proxy in `out`, -1 when
 * its server is refused as vt_proxy_parse refuses it. Automatic
 * configuration is not run (with VT_VERBOSE, a line says so once). */
int vt_proxy_system_choose(const char *host, int port, int tls, vt_proxy *out, char *err, size_t errsz);

/* The server of a Windows proxy list for a TLS (`tls` 1) or plain target:
 * the "https=" or "http=" entry when the list names schemes (none for a
 * scheme it leaves out), else the one server it names. 0 with it in `out`,
 * -1 when none applies or it does not fit. */
int vt_proxy_system_server(const char *list, int tls, char *out, size_t outsz);

/* 1 when `host`:`port` is exempt under a Windows bypass list: entries
 * separated by ';', each matched against the host and "host:port" with '*'
 * and '?' wildcards, letters in any case, a leading "scheme://" ignored;
 * "<local>" matches names without a dot. 0 otherwise. */
int vt_proxy_system_bypass(const char *list, const char *host, int port);

/* Writes the CONNECT request for `host`:`port` through `p` into `out`
 * (with "Proxy-Authorization: Basic ..." when `p` has a user). The length,
 * or -1 when it does not fit. */
long vt_proxy_connect_request(const vt_proxy *p, const char *host, int port, char *out, size_t outsz);

/* Connects c->sock to c->host:c->port, directly or through a CONNECT
 * tunnel as the environment says, within `timeout_ms` (0 or less: 10,000)
 * for the connect and the proxy's answer together. c->deadline is left as
 * it was. 0, or -1 with the reason (direct: the connect's messages; proxy:
 * "proxy connect to HOST:PORT failed", "proxy refused CONNECT: HTTP NNN"
 * (401 and 407 followed by " (proxy authentication required)"),
 * "proxy closed the connection", "timeout reading response headers", "bad
 * status line from proxy", or a refused proxy value) and no socket. */
int vt_conn_connect(vt_conn *c, int timeout_ms, char *err, size_t errsz);

/* vt_conn_connect before the absolute `deadline`, which no connect (to the
 * origin or the proxy) waits past. */
int vt_conn_connect_until(vt_conn *c, int64_t deadline, char *err, size_t errsz);

/* Reads `len` bytes of `s` as an IPv4 dotted quad in decimal without
 * leading zeros, or an IPv6 address
 * (without brackets or zone) into 16 bytes, IPv4 as the mapped form
 * ::ffff:a.b.c.d so both spellings of one address compare equal. 1 when
 * it is one, 0 when not. */
int vt_ip_parse(const char *s, size_t len, unsigned char out[16]);
