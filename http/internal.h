/*
 * Helpers shared inside the HTTP client, and the byte-source seam the
 * response parsers read through (a socket in use, a memory buffer in tests).
 */
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "http/http.h"

/* Formats a message into `err` under the client's error-text rules. */
void vt_errf(char *err, size_t errsz, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

/* 1 when the environment variable exists, whatever its value. */
int vt_env_set(const char *name);

/* 1 when diagnostics are on (VT_VERBOSE set). */
int vt_verbose(void);

/* The milliseconds left until the absolute `deadline`, at least 1, so that a
 * deadline already past still means "at once" to the relative time-outs
 * (where 0 would mean "the default"). */
int vt_ms_left(int64_t deadline);

/* Where the response readers get fresh bytes: `refill` replaces c->rbuf's
 * contents (rpos 0, rlen the count) and returns 1, or returns 0 at the end
 * of the stream and -1 on error or time-out, like vt_fill. */
struct vt_source {
  int (*refill)(vt_conn *c, void *ctx, int64_t deadline);
  void *ctx;
};

/* The connection's own socket or TLS stream (vt_fill). */
extern const vt_source VT_SOCKET_SOURCE;

/* A memory buffer handed out `piece` bytes per refill (0: as much as fits),
 * for tests and fuzzing. Initialise all fields; `pos` starts at 0. */
struct vt_mem_source {
  const unsigned char *data;
  size_t len;
  size_t pos;
  size_t piece;
};
int vt_mem_refill(vt_conn *c, void *ctx, int64_t deadline);

/* Clears c->response and the read buffer for a new exchange. */
void vt_response_reset(vt_conn *c);

/* Reads and parses the response head from `src` before `deadline` into
 * c->response. 0, or -1 with "timeout reading response headers" or "bad
 * status line". */
int vt_read_head(vt_conn *c, const vt_source *src, int64_t deadline, char *err, size_t errsz);

/* The body readers of http.h, reading through `src`. */
int vt_src_raw_byte(vt_conn *c, const vt_source *src, int64_t deadline, int *out);
int vt_src_body_byte(vt_conn *c, const vt_source *src, int64_t deadline, int *out);
int vt_src_read_line(vt_conn *c, const vt_source *src, char *line, size_t size, int64_t deadline);
int vt_src_read_all(vt_conn *c, const vt_source *src, char **out, size_t *len, int64_t deadline);

/* Builds the request head into `head` (8,192 bytes) after checking every
 * piece; the head's length, or -1 with the reason (nothing is sent). */
long vt_build_head(const vt_conn *c, const char *method, const char *target, const char *extra_headers,
                   const char *bearer, const void *body, size_t body_len, char *head, char *err,
                   size_t errsz);

/* Connects to the first candidate of `list` that accepts, as
 * vt_connect_timeout does after resolving `host`; `deadline` is absolute. */
plat_sock vt_connect_list(const char *host, int port, const plat_addr *list, int64_t deadline, char *err,
                          size_t errsz);

/* vt_connect_list where no candidate starts or waits past `deadline`. */
plat_sock vt_connect_list_until(const char *host, int port, const plat_addr *list, int64_t deadline, char *err,
                                size_t errsz);

/* Frees the TLS state of `c` (engine, X.509 engines, buffer, anchor copy)
 * and clears tls_active; the socket is left alone. */
void vt_tls_free(vt_conn *c);

/* Writes the padded base64 of `n` bytes and a NUL into `out`, which holds
 * 4 * ((n + 2) / 3) + 1 bytes. */
void vt_base64(const unsigned char *in, size_t n, char *out);

/* Connects c->sock for c->host:c->port, directly or through the proxy the
 * environment names (http/proxy/proxy.h). */
int vt_conn_connect(vt_conn *c, int timeout_ms, char *err, size_t errsz);
int vt_conn_connect_until(vt_conn *c, int64_t deadline, char *err, size_t errsz);

/* 1 when the `len` bytes at `s` are an IPv4 address in the standard form:
 * four decimal numbers of 0-255 without leading zeros, dot-separated,
 * nothing after them; the numbers go to `out` when it is not NULL. */
int vt_ipv4_dotted(const char *s, size_t len, unsigned char out[4]);

/* 1 when the host name `host` (`len` bytes) would reach an address parser
 * as IPv4 written some other way than vt_ipv4_dotted's form (a part with a
 * leading zero, a hex part, fewer or more than four parts, one number, a
 * trailing dot), which resolvers and exception lists read differently.
 * Such hosts are refused wherever a URL is read. */
int vt_host_ipv4_odd(const char *host, size_t len);

/* Why the file VT_CA_BUNDLE names gave no roots ("CA bundle
 * VT_CA_BUNDLE=PATH could not be read", "... holds no certificate"), or NULL
 * when it gave some or none is named. Runs the trust store's one-time load
 * first (http/trust). Declared here, below the trust layer, because opening
 * a connection asks it before anything is sent. */
const char *vt_trust_bundle_error(void);

/* ASCII case-insensitive comparison; negative, 0 or positive like strcmp. */
int vt_strcasecmp(const char *a, const char *b);
