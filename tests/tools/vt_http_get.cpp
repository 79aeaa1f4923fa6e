/*
 * Test-only driver of the HTTP client: opens a URL, sends one request and
 * prints what came back, so executable-level tests can run the client
 * against local peers.
 *
 *   vt_http_get [options] URL [step ...]
 *     -X METHOD         request method (GET)
 *     -H TEXT           one extra header line; "\r\n" is added
 *     --raw-headers T   extra header text exactly as given
 *     --bearer TOKEN    bearer token
 *     --target T        request target instead of the URL's path
 *     -d TEXT           request body; --body-size N sends N bytes of 'x'
 *     --timeout MS      time-out of every step (0: the defaults)
 *     --lines N         read the body line by line with an N-byte buffer
 *     --lookup NAME     look header NAME up after the close (repeatable)
 *     --via A[,A...]    connect through these numeric addresses, in order,
 *                       instead of resolving the URL's host
 *   Texts given to -H, --raw-headers, --bearer, --target and -d may use
 *   the escapes \r \n \t \\ and \xHH.
 *
 *   Steps after the first URL run in order in the same process, so that
 *   tests can see what one connection leaves for the next:
 *     URL               one more request like the first, on a new connection
 *     --setenv N=V      sets environment variable N to V
 *     --unsetenv N      removes environment variable N
 *     --sdk-pins LIST   sets the SDK pin list (comma-separated; empty: none)
 *
 * Output per request, in this order: "status N"; for TLS "tls trusted=T
 * pinned=P pin=HEX" and "tls-resumed R"; "header LINE" per collected
 * header; "lookup NAME=VALUE" or "lookup NAME absent"; then "body LEN"
 * followed by exactly LEN raw bytes, or "line TEXT" per line and "lines-end
 * RC". A failure prints "failed STAGE" (stage url, open, request or body)
 * and, on standard error, "error STAGE: MESSAGE" (a message may go on over
 * further lines), and exits with 1, 2, 3 or 4: standard output carries only
 * what the server sent and where a request stopped. A request after the
 * first starts with the line "next"; the exit status is that of the last
 * request.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "http/http.h"
#include "http/internal.h"
#include "http/trust/trust.h"
#include "platform/proc.h"

static std::string unescape(const char *s) {
  std::string out;
  for (; *s; s++) {
    if (*s != '\\' || !s[1]) {
      out += *s;
      continue;
    }
    s++;
    switch (*s) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'x':
        if (s[1] && s[2]) {
          char hex[3] = {s[1], s[2], 0};
          out += (char)strtol(hex, nullptr, 16);
          s += 2;
        }
        break;
      default: out += *s;
    }
  }
  return out;
}

static int usage(void) {
  fprintf(stderr, "usage: vt_http_get [options] URL (see the source for options)\n");
  return 64;
}

/* Builds a candidate list from numeric addresses, kept in the given order. */
static plat_addr *via_list(const char *spec, int port) {
  plat_addr *head = nullptr, **tail = &head;
  std::string all(spec);
  size_t start = 0;
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    std::string one = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    plat_addr *got = nullptr;
    if (!one.empty() && plat_resolve(one.c_str(), port, &got) == 0) {
      *tail = got;
      while (*tail) tail = &(*tail)->next;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return head;
}

static int open_via(vt_conn *c, const vt_url *u, const char *via, int timeout_ms, char *err, size_t errsz) {
  memset(c, 0, sizeof *c);
  c->sock = PLAT_SOCK_INVALID;
  snprintf(c->host, sizeof c->host, "%s", u->host);
  c->port = u->port;
  c->tls = u->tls;
  plat_addr *list = via_list(via, u->port);
  c->sock = vt_connect_list(c->host, c->port, list, vt_now_ms() + (timeout_ms <= 0 ? 10000 : timeout_ms), err,
                            errsz);
  plat_addr_free(list);
  if (c->sock == PLAT_SOCK_INVALID) return -1;
  c->deadline = vt_now_ms() + (timeout_ms <= 0 ? 15000 : timeout_ms);
  if (c->tls && vt_tls_handshake(c, timeout_ms, err, errsz) != 0) {
    vt_conn_close(c);
    return -1;
  }
  return 0;
}

struct options {
  const char *method = "GET", *via = nullptr;
  std::string extra, bearer, target, body;
  bool have_bearer = false, have_target = false, have_body = false;
  int timeout_ms = 0;
  long line_buf = 0;
  std::vector<const char *> lookups;
};

/* The SDK pin list of --sdk-pins; it must outlive every connection. */
static std::vector<std::string> sdk_pin_texts;
static std::vector<const char *> sdk_pins;

static void set_sdk_pins(const std::string &list) {
  sdk_pin_texts.clear();
  sdk_pins.clear();
  size_t start = 0;
  while (start < list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (comma > start) sdk_pin_texts.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  for (const std::string &p : sdk_pin_texts) sdk_pins.push_back(p.c_str());
  vt_http_set_pins(sdk_pins.empty() ? nullptr : sdk_pins.data(), sdk_pins.size());
}

static int fetch(const options &o, const char *url_text);

int main(int argc, char **argv) {
  plat_stdio_binary(); /* bytes as written, also on Windows */
  options o;
  std::vector<std::string> steps;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    bool more = i + 1 < argc;
    if (a == "-X" && more) o.method = argv[++i];
    else if (a == "-H" && more) o.extra += unescape(argv[++i]) + "\r\n";
    else if (a == "--raw-headers" && more) o.extra += unescape(argv[++i]);
    else if (a == "--bearer" && more) o.bearer = unescape(argv[++i]), o.have_bearer = true;
    else if (a == "--target" && more) o.target = unescape(argv[++i]), o.have_target = true;
    else if (a == "-d" && more) o.body = unescape(argv[++i]), o.have_body = true;
    else if (a == "--body-size" && more) o.body.assign((size_t)atol(argv[++i]), 'x'), o.have_body = true;
    else if (a == "--timeout" && more) o.timeout_ms = atoi(argv[++i]);
    else if (a == "--lines" && more) o.line_buf = atol(argv[++i]);
    else if (a == "--lookup" && more) o.lookups.push_back(argv[++i]);
    else if (a == "--via" && more) o.via = argv[++i];
    else if ((a == "--setenv" || a == "--unsetenv" || a == "--sdk-pins") && more && !steps.empty())
      steps.push_back(a), steps.push_back(argv[++i]);
    else if (a[0] != '-') steps.push_back(a);
    else return usage();
  }
  if (steps.empty()) return usage();
  int rc = 0, requests = 0;
  for (size_t i = 0; i < steps.size(); i++) {
    const std::string &s = steps[i];
    if (s == "--setenv") {
      std::string kv = steps[++i];
      size_t eq = kv.find('=');
      if (eq == std::string::npos) return usage();
      setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
    } else if (s == "--unsetenv") {
      unsetenv(steps[++i].c_str());
    } else if (s == "--sdk-pins") {
      set_sdk_pins(steps[++i]);
    } else {
      if (requests++ > 0) printf("next\n");
      rc = fetch(o, s.c_str());
      fflush(stdout);
    }
  }
  return rc;
}

static int fetch(const options &o, const char *url_text) {
  const char *method = o.method, *via = o.via;
  const std::string &extra = o.extra, &bearer = o.bearer, &target = o.target, &body = o.body;
  bool have_bearer = o.have_bearer, have_target = o.have_target, have_body = o.have_body;
  int timeout_ms = o.timeout_ms;
  long line_buf = o.line_buf;
  const std::vector<const char *> &lookups = o.lookups;
  char err[512] = "";
  vt_url u;
  if (vt_url_parse(url_text, &u, err, sizeof err) != 0) {
    printf("failed url\n");
    fprintf(stderr, "error url: %s\n", err);
    return 1;
  }
  vt_conn *c = (vt_conn *)calloc(1, sizeof(vt_conn));
  if (!c) return 70;
  int rc = via ? open_via(c, &u, via, timeout_ms, err, sizeof err) : vt_conn_open(c, &u, timeout_ms, err, sizeof err);
  if (rc != 0) {
    printf("failed open\n");
    fprintf(stderr, "error open: %s\n", err);
    free(c);
    return 2;
  }
  const char *tgt = have_target ? target.c_str() : u.path;
  if (vt_http_request(c, method, tgt, extra.empty() ? nullptr : extra.c_str(), have_bearer ? bearer.c_str() : nullptr,
                      have_body ? body.data() : nullptr, body.size(), timeout_ms, err, sizeof err) != 0) {
    vt_conn_close(c);
    printf("failed request\n");
    fprintf(stderr, "error request: %s\n", err);
    free(c);
    return 3;
  }
  std::vector<std::string> lines;
  char *text = nullptr;
  size_t text_len = 0;
  int body_rc;
  if (line_buf > 0) {
    std::vector<char> buf((size_t)line_buf);
    while ((body_rc = vt_read_line(c, buf.data(), buf.size(), timeout_ms)) == 1) lines.emplace_back(buf.data());
  } else {
    body_rc = vt_read_all(c, &text, &text_len, timeout_ms);
  }
  int trusted = c->cert_trusted, pinned = c->pin_matched, tls = c->tls_active, resumed = c->tls_resumed;
  std::string pin = c->peer_pin;
  vt_conn_close(c);

  printf("status %d\n", c->response.status);
  if (tls) printf("tls trusted=%d pinned=%d pin=%s\ntls-resumed %d\n", trusted, pinned, pin.c_str(), resumed);
  for (const char *h = c->response.headers; *h;) {
    const char *nl = strchr(h, '\n');
    size_t n = nl ? (size_t)(nl - h) : strlen(h);
    printf("header %.*s\n", (int)n, h);
    h += n + (nl ? 1 : 0);
  }
  for (const char *name : lookups) {
    char value[1024];
    if (vt_http_header(c, name, value, sizeof value)) printf("lookup %s=%s\n", name, value);
    else printf("lookup %s absent\n", name);
  }
  int exit_code = 0;
  if (line_buf > 0) {
    for (const std::string &l : lines) printf("line %s\n", l.c_str());
    printf("lines-end %d\n", body_rc);
    if (body_rc < 0) exit_code = 4;
  } else if (body_rc != 1) {
    printf("failed body\n");
    fprintf(stderr, "error body: %s\n", c->response.body_error ? c->response.body_error : "read failed");
    exit_code = 4;
  } else {
    printf("body %zu\n", text_len);
    fwrite(text, 1, text_len, stdout);
  }
  fflush(stdout);
  free(text);
  free(c);
  return exit_code;
}
