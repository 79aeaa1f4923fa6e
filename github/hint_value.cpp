/* Reading the untrusted header values hints are made of; see hint.h. */
#include <cstdlib>
#include <cstring>

#include "github/hint.h"
#include "runtime/utf8.h"

static bool is_space(char c) { return c == ' ' || c == '\t'; }

int gh_hint_value(const char *raw, char *out, size_t size) {
  if (!out || !size) return 0;
  out[0] = 0;
  if (!raw) return 0;
  size_t clean_len = 0;
  char *clean = vt_utf8_sanitize(raw, strlen(raw), &clean_len);
  if (!clean) return 0;
  /* A line break or escape sequence from the server must not start a line
   * of its own or restyle the client's screen. */
  clean_len = gh_flatten_line(clean, clean_len);
  size_t from = 0;
  while (from < clean_len && clean[from] == ' ') from++;
  while (clean_len > from && clean[clean_len - 1] == ' ') clean_len--;
  size_t len = clean_len - from;
  size_t keep = len < size - 1 ? len : size - 1;
  keep = vt_utf8_cut(clean + from, keep);
  memcpy(out, clean + from, keep);
  out[keep] = 0;
  free(clean);
  return keep < len ? 1 : 0;
}

/* The scope in `list` starting at *pos (spaces around it dropped) as
 * [*start, *start + *len); moves *pos past its comma. false at the end. */
static bool next_scope(const char *list, size_t *pos, size_t *start, size_t *len) {
  const char *s = list + *pos;
  if (!*s) return false;
  const char *comma = strchr(s, ',');
  const char *end = comma ? comma : s + strlen(s);
  const char *a = s;
  while (a < end && is_space(*a)) a++;
  const char *b = end;
  while (b > a && is_space(b[-1])) b--;
  *start = (size_t)(a - list);
  *len = (size_t)(b - a);
  *pos = (size_t)(end - list) + (comma ? 1 : 0);
  return true;
}

int gh_scopes_share(const char *a, const char *b) {
  if (!a || !b) return 0;
  size_t pa = 0, sa, la;
  while (next_scope(a, &pa, &sa, &la)) {
    if (!la) continue;
    size_t pb = 0, sb, lb;
    while (next_scope(b, &pb, &sb, &lb))
      if (lb == la && memcmp(a + sa, b + sb, la) == 0) return 1;
  }
  return 0;
}

static char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

static bool ieq_n(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

/* The host and port of a URL's authority. */
struct authority {
  const char *host;
  size_t host_len;
  long port;         /* when port_written */
  bool port_written;
};

/* Splits the authority of an https URL (`https_only`) or an http(s) one.
 * false for another scheme, an empty host, a byte outside printable ASCII
 * or a port that is not 1-65535. */
static bool split_url(const char *url, bool https_only, authority *a) {
  const char *rest;
  if (strncmp(url, "https://", 8) == 0) rest = url + 8;
  else if (!https_only && strncmp(url, "http://", 7) == 0) rest = url + 7;
  else return false;
  for (const char *p = url; *p; p++)
    if ((unsigned char)*p <= 0x20 || (unsigned char)*p >= 0x7F) return false;
  /* User information ("https://github.com@elsewhere/" goes to elsewhere)
   * leaves its '@' in the host or the port, which then match nothing. */
  size_t alen = strcspn(rest, "/?#");
  const char *port = nullptr;
  if (rest[0] == '[') {
    const char *close = (const char *)memchr(rest, ']', alen);
    if (!close) return false;
    a->host = rest;
    a->host_len = (size_t)(close - rest) + 1;
    if (a->host_len < alen) {
      if (rest[a->host_len] != ':') return false;
      port = rest + a->host_len + 1;
    }
  } else {
    const char *colon = (const char *)memchr(rest, ':', alen);
    a->host = rest;
    a->host_len = colon ? (size_t)(colon - rest) : alen;
    if (colon) port = colon + 1;
  }
  if (!a->host_len) return false;
  a->port_written = port != nullptr;
  a->port = 0;
  if (port) {
    const char *end = rest + alen;
    if (port == end) return false;
    for (const char *p = port; p < end; p++) {
      if (*p < '0' || *p > '9') return false;
      a->port = a->port * 10 + (*p - '0');
      if (a->port > 65535) return false;
    }
    if (a->port == 0) return false;
  }
  return true;
}

int gh_sso_url_ok(const char *url, const char *api_base) {
  if (!url || !api_base) return 0;
  authority u, b;
  if (!split_url(url, true, &u) || !split_url(api_base, false, &b)) return 0;
  long want_port = b.port_written ? b.port : 443;
  long got_port = u.port_written ? u.port : 443;
  if (got_port != want_port) return 0;
  if (u.host_len == b.host_len && ieq_n(u.host, b.host, u.host_len)) return 1;
  if (b.host_len > 4 && ieq_n(b.host, "api.", 4) && u.host_len == b.host_len - 4 &&
      ieq_n(u.host, b.host + 4, u.host_len))
    return 1;
  return 0;
}
