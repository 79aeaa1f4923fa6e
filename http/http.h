/*
 * The connector's HTTP client: URLs, TCP connections with deadlines,
 * HTTP/1.1 requests and responses (counted, chunked and close-delimited
 * bodies), and connection opening with TLS on the connector's own trust
 * store.
 *
 * Error texts: every fallible call takes a caller-owned buffer and its size
 * as its last two arguments. On failure a message is formatted into it, cut
 * to the size less one and always terminated; a NULL buffer or a size of 0
 * receives nothing. On success the buffer is left untouched.
 *
 * Time: every deadline is wall-clock milliseconds since 1601-01-01 UTC
 * (vt_now_ms); callers pass relative time-outs in milliseconds.
 */
#pragma once
#include <bearssl.h>
#include <cstddef>
#include <cstdint>

#include "platform/net.h"

/* A parsed URL; see vt_url_parse. */
struct vt_url {
  char scheme[8]; /* "https" when tls is 1, else "http" */
  char host[256];
  int port;        /* 1-65535; 443 or 80 when none was written */
  char path[1024]; /* request target (path and query); "/" when none */
  int tls;         /* 1 for https:// and wss:// */
};

/* Response state of the last request on a connection. */
struct vt_http_response {
  int body_mode;   /* 0: runs to end of stream, 1: counted, 2: chunked */
  int chunk_state; /* 0 size line, 1 data, 2 line end after data, 3 done */
  uint64_t remaining;
  int status;          /* 0 until a status line was read */
  uint64_t body_bytes; /* raw body bytes taken, chunk framing included */
  int body_done;
  int peer_close; /* the server said "Connection: close" (any case), or
                   * answered HTTP/1.0 without "Connection: keep-alive" */
  int overrun;    /* bytes came past the end of a counted body (dropped) */
  char headers[8192]; /* "Name: value\n" per header, in arrival order */
  /* Why the last body read failed when the body itself was at fault
   * (VT_ERR_TRUNCATED_BODY, VT_ERR_BAD_CHUNK_SIZE); NULL otherwise. */
  const char *body_error;
};

/* Body faults a reader reports through vt_http_response.body_error. */
#define VT_ERR_TRUNCATED_BODY "truncated body"
#define VT_ERR_BAD_CHUNK_SIZE "bad chunk size"

#define VT_RBUF_SIZE 16384
/* BearSSL's bidirectional buffer: 16,384 + 325 in, 16,384 + 85 out. */
#define VT_TLS_IOBUF_SIZE 33178
/* The most raw body bytes one response may carry. */
#define VT_BODY_LIMIT 4194304u
/* The longest line vt_read_line collects before discarding the rest. */
#define VT_LINE_LIMIT 1048575u

/* One connection, owned by the caller (large: keep it off small stacks or
 * accept ~33 KiB). Zeroed by vt_conn_open; one request per record. */
struct vt_conn {
  plat_sock sock;
  int tls;
  char host[256];
  int port;
  br_ssl_client_context *tls_engine;
  void *x509;      /* the X.509 engine in use (minimal or lenient) */
  br_x509_trust_anchor *anchors;
  void *known_key; /* br_x509_knownkey_context of a pinned connection */
  size_t anchor_count;
  unsigned char *iobuf;
  br_sslio_context ioc;
  int tls_active;
  int64_t deadline;
  char peer_pin[65];
  int cert_trusted;
  int pin_matched;
  int peer_eof; /* the socket's read side ended (under TLS: a bare TCP close) */
  /* Set by the caller before a request that may leave the connection open
   * for the next one: the head then lacks "Connection: close". */
  int keep_alive;
  int requests;    /* requests sent (or begun) on this connection */
  int tls_resumed; /* 1 when the handshake resumed an earlier session */
  unsigned char rbuf[VT_RBUF_SIZE];
  size_t rpos;
  size_t rlen;
  vt_http_response response;
};

/* ---- URLs ---- */

/* Parses `url` (NULL allowed: "empty url") into `out`, which is zeroed
 * first. Accepts http://, https://, ws:// (as http) and wss:// (as https)
 * with a DNS name or dotted IPv4 host, an optional port and a path; a
 * fragment is dropped and a path over 1023 characters is cut. An IPv4 host
 * must be four decimal numbers without leading zeros: a host whose last
 * label is a number in any other spelling (127.1, 0x7f.0.0.1, 2130706433,
 * 127.0.0.010, 127.0.0.1.) is refused. 0, or -1 with the reason in `err`
 * (the record is then not to be used). */
int vt_url_parse(const char *url, vt_url *out, char *err, size_t errsz);

/* Percent-encodes `src` (NULL: empty) into `dst` of `dstsz` bytes: every
 * byte except A-Z a-z 0-9 - . _ ~ becomes %XX (upper-case hex). Stops at
 * the first byte whose output does not fit, never splitting an escape; the
 * result is always terminated. A size of 0 writes nothing. */
void vt_url_encode(const char *src, char *dst, size_t dstsz);
/* Bytes vt_url_encode writes for the whole of `src` (NULL: empty), without
 * the terminator. */
size_t vt_url_encoded_length(const char *src);

/* ---- Connections ---- */

/* Wall-clock milliseconds since 1601-01-01 00:00 UTC. */
int64_t vt_now_ms(void);

/* Resolves `host` and connects to `port`, trying every resolved address in
 * resolver order, each for 1.5 to 3 s of the overall `timeout_ms` (0 or
 * less: 10,000). With VT_VERBOSE set, each failed candidate writes one
 * "vt_http_tls: " line to standard error. The connected socket (left
 * non-blocking, owned by the caller), or PLAT_SOCK_INVALID with "dns
 * failure for HOST" or "connect to HOST:PORT failed". */
plat_sock vt_connect_timeout(const char *host, int port, int64_t timeout_ms, char *err, size_t errsz);

/* vt_connect_timeout bounded by the absolute `deadline` itself: no
 * candidate is tried or waited for past it (name resolution excepted), for
 * callers whose whole exchange must end by then. */
plat_sock vt_connect_until(const char *host, int port, int64_t deadline, char *err, size_t errsz);

/* Waits until `s` is readable / writable or the absolute `deadline` passes;
 * no single wait lasts over 30 s. 1 when ready, 0 on time-out or error.
 * `s` must be a valid socket. */
int vt_wait_readable(plat_sock s, int64_t deadline);
int vt_wait_writable(plat_sock s, int64_t deadline);

/* BearSSL's low-level socket callbacks; `ctx` is the vt_conn. They honour
 * the record's `deadline`. Bytes moved (more than 0), or -1 when the socket
 * is missing, the deadline passed, or the socket failed or closed. */
int vt_low_read(void *ctx, unsigned char *buf, size_t len);
int vt_low_write(void *ctx, const unsigned char *buf, size_t len);

/* Sends all `len` bytes of `data` (through TLS when active, then flushes)
 * within `timeout_ms` (0 or less: 15,000). A length of 0 only flushes TLS.
 * 0, or -1 with "send timeout" (any plain send failure, a reset included),
 * "TLS send failed (code N)" or "TLS flush failed (code N)". */
int vt_send_all(vt_conn *c, const void *data, size_t len, int64_t timeout_ms, char *err, size_t errsz);

/* Replaces the read buffer with one read of at most 16,384 bytes before the
 * absolute `deadline`. 1 (data: rpos 0, rlen the count), 0 (orderly end of
 * stream; for TLS only after the peer's close-notify), -1 (error or
 * time-out). */
int vt_fill(vt_conn *c, int64_t deadline);

/* Closes the connection: sends a TLS close-notify if it can within 500 ms,
 * closes the socket and frees the TLS resources. The response state and
 * buffered bytes stay readable. Safe to call again. */
void vt_conn_close(vt_conn *c);

/* ---- HTTP/1.1 ---- */

/* Sends one request on the open connection `c` and reads the response head
 * into c->response. `target` is the request target (vt_url's path);
 * `extra_headers` (NULL allowed) is complete header lines each ending in
 * "\r\n"; `bearer` (NULL or empty: none) becomes an Authorization header;
 * `body` of `body_len` bytes (NULL or 0: none, and no Content-Length).
 * `timeout_ms` (0 or less: 15,000) bounds each send and the head read.
 * A target with a space or control character, a token with a control
 * character, or header text that is not clean "Name: value\r\n" lines is
 * refused before anything is sent. 0 when a response head was read, -1 with
 * the reason. */
int vt_http_request(vt_conn *c, const char *method, const char *target, const char *extra_headers,
                    const char *bearer, const void *body, size_t body_len, int timeout_ms, char *err,
                    size_t errsz);

/* vt_http_request with one absolute `deadline` for the sends and the head
 * together, for callers that bound a whole exchange. */
int vt_http_request_until(vt_conn *c, const char *method, const char *target, const char *extra_headers,
                          const char *bearer, const void *body, size_t body_len, int64_t deadline, char *err,
                          size_t errsz);

/* Looks up response header `name` (exact case, as the server spelled it)
 * and copies its value into `out` (NULL allowed; cut to `outsz` - 1). Works
 * after vt_conn_close. 1 when present (an empty value too), 0 when not. */
int vt_http_header(const vt_conn *c, const char *name, char *out, size_t outsz);

/* vt_http_header for headers whose spelling varies between servers and
 * protocol versions: the name matches in any letter case, and a line of any
 * length is looked at (the value is still cut to `outsz` - 1). */
int vt_http_header_ci(const vt_conn *c, const char *name, char *out, size_t outsz);

/* Reads the next body line into `line` (without its LF, and without a CR
 * just before it). A line longer than `size` - 1 (or 1 MiB) is cut and the
 * rest of it skipped. 1 when a line was delivered, 0 at the end of the
 * body, -1 on error or time-out (`timeout_ms`, 0 or less: 15,000). */
int vt_read_line(vt_conn *c, char *line, size_t size, int timeout_ms);

/* Reads the rest of the body into a fresh heap text (terminated; may hold
 * NUL bytes, `*len` is authoritative; free it with free()). `len` may be
 * NULL. 1, or -1 on error, time-out, a body over 4 MiB, memory shortage, or
 * a counted or chunked body that ends early or has a malformed chunk size
 * (then c->response.body_error says which); nothing is returned on -1. */
int vt_read_all(vt_conn *c, char **out, size_t *len, int timeout_ms);

/* vt_read_all before the absolute `deadline`. */
int vt_read_all_until(vt_conn *c, char **out, size_t *len, int64_t deadline);

/* One raw body byte (modes 0 and 1; the transport of chunked decoding) /
 * one decoded body byte (any mode) before the absolute `deadline`.
 * 1 with the byte in *out, 0 at the end of the body, -1 on error,
 * time-out or the 4 MiB limit. */
int vt_raw_body_byte(vt_conn *c, int64_t deadline, int *out);
int vt_next_body_byte(vt_conn *c, int64_t deadline, int *out);

/* ---- Opening ---- */

/* 1 when the last exchange on `c` left it fit for another request: the
 * body was framed (Content-Length or chunked) and read to its end, nothing
 * came after it, the server did not say "Connection: close", and the
 * socket (and TLS session) are still open. A connection that has carried
 * no request yet is fit while its socket (and TLS session) are open and
 * nothing has arrived on it. */
int vt_conn_reusable(const vt_conn *c);

/* 1 when an idle connection kept by vt_conn_reusable still looks usable:
 * the server has neither closed it nor sent anything unasked (the socket is
 * not readable and no bytes are buffered). Does not wait. */
int vt_conn_idle_usable(const vt_conn *c);

/* Zeroes `c`, connects to `u`'s host and port and, for TLS URLs, runs the
 * handshake; `timeout_ms` (0 or less: each step's default) bounds each.
 * 0 when connected, or -1 with the reason (the socket is closed then). */
int vt_conn_open(vt_conn *c, const vt_url *u, int timeout_ms, char *err, size_t errsz);

/* vt_conn_open with one absolute `deadline` for the connect and the
 * handshake together. */
int vt_conn_open_until(vt_conn *c, const vt_url *u, int64_t deadline, char *err, size_t errsz);

/* Turns the connected socket of `c` into a TLS client connection checked
 * against the trust store, a configured server-key pin or, with
 * VT_TLS_INSECURE=1, nothing. Sets tls_active, peer_pin, cert_trusted and
 * pin_matched. 0, or -1 with the reason and the TLS resources freed (the
 * socket may still be open; the caller closes it). */
int vt_tls_handshake(vt_conn *c, int timeout_ms, char *err, size_t errsz);

/* The trust store and pins (vt_http_add_ca_pem, vt_http_set_pins,
 * vt_tls_insecure) are in http/trust/trust.h, the WebSocket client in
 * http/ws/ws.h: the layers over this core. */
