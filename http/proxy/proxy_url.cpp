/* Parsing a proxy value; see proxy.h. */
#include <cstring>

#include "http/internal.h"
#include "http/proxy/proxy.h"

/* What a scheme may be spelled with; anything else before "://" is not a
 * scheme, and is never repeated in a message (it may be a password). */
#define SCHEME_MAX 16

// These are the only characters an unbracketed host may hold. '_', '%' and any non-ASCII byte
// refuse the value.
static const char HOST_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-";

static int is_alpha(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

// A scheme is a letter followed by letters, digits, '+', '-' or '.', at most SCHEME_MAX long. Only
// text of that shape is ever echoed in the "not supported" message.
static int is_scheme(const char *s, size_t len) {
  if (len < 1 || len > SCHEME_MAX || !is_alpha(s[0])) return 0;
  for (size_t i = 1; i < len; i++)
    if (!is_alpha(s[i]) && !(s[i] >= '0' && s[i] <= '9') && s[i] != '+' && s[i] != '-' && s[i] != '.') return 0;
  return 1;
}

static int hex_val(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

/* Strict percent-decoding of a user or password: a broken escape, a
 * control character (which Basic credentials may not hold) or a result over
 * VT_PROXY_CRED_MAX bytes refuses the value. */
static int decode_cred(const char *s, size_t len, char *out) {
  size_t o = 0;
  for (size_t i = 0; i < len; i++) {
    unsigned char ch = (unsigned char)s[i];
    if (ch == '%') {
      // A '%' must be followed by two hex digits inside the credential, so a trailing "%4" is
      // refused.
      if (i + 2 >= len || hex_val(s[i + 1]) < 0 || hex_val(s[i + 2]) < 0) return -1;
      ch = (unsigned char)(hex_val(s[i + 1]) * 16 + hex_val(s[i + 2]));
      i += 2;
    }
    // Decoded bytes are checked too, so "%0A" is refused like a raw line feed. The cap leaves room
    // for the terminator in the 256-byte fields.
    if (ch < 0x20 || ch == 0x7F || o >= VT_PROXY_CRED_MAX) return -1;
    out[o++] = (char)ch;
  }
  out[o] = 0;
  return 0;
}

// Clearing the whole record keeps a half-parsed host or credentials from being used after a
// failure.
static int bad(vt_proxy *out, char *err, size_t errsz) {
  memset(out, 0, sizeof *out);
  vt_errf(err, errsz, "bad proxy url");
  return -1;
}

int vt_proxy_parse(const char *value, vt_proxy *out, char *err, size_t errsz) {
  memset(out, 0, sizeof *out);
  if (!value) return bad(out, err, errsz);
  const char *p = value;
  while (*p == ' ' || *p == '\t') p++;
  size_t len = strlen(p);
  while (len > 0 && (p[len - 1] == ' ' || p[len - 1] == '\t')) len--;
  if (len == 0) return bad(out, err, errsz);
  const char *end = p + len;

  const char *sep = strstr(p, "://");
  if (sep && sep < end) {
    size_t slen = (size_t)(sep - p);
    if (!is_scheme(p, slen)) return bad(out, err, errsz);
    if (slen != 4 || (p[0] | 32) != 'h' || (p[1] | 32) != 't' || (p[2] | 32) != 't' || (p[3] | 32) != 'p') {
      vt_errf(err, errsz, "proxy scheme not supported: %.*s", (int)slen, p);
      return -1;
    }
    p = sep + 3;
  }

  /* The authority runs to the first '/'; only a lone trailing '/' may
   * follow it. */
  const char *slash = (const char *)memchr(p, '/', (size_t)(end - p));
  const char *auth_end = slash ? slash : end;
  // A slash must be the last character: "h:8080/" parses, while "h/x" is refused.
  if (slash && slash + 1 != end) return bad(out, err, errsz);
  for (const char *q = p; q < auth_end; q++)
    if ((unsigned char)*q <= ' ' || *q == '?' || *q == '#' || (unsigned char)*q == 0x7F) return bad(out, err, errsz);

  /* The last '@' ends the user part, so an unescaped '@' in a password
   * still reads as meant. */
  const char *at = nullptr;
  for (const char *q = p; q < auth_end; q++)
    if (*q == '@') at = q;
  const char *hp = p;
  if (at) {
    const char *colon = (const char *)memchr(p, ':', (size_t)(at - p));
    const char *user_end = colon ? colon : at;
    // After decoding, a user name holding ':' (written as %3A) is refused. The Basic credential
    // joins user and password with a colon, so such a name could not be told apart.
    if (decode_cred(p, (size_t)(user_end - p), out->user) != 0) return bad(out, err, errsz);
    if (colon && decode_cred(colon + 1, (size_t)(at - colon - 1), out->pass) != 0) return bad(out, err, errsz);
    if (strchr(out->user, ':')) return bad(out, err, errsz);
    // The has_auth flag is set when anything, even just ":pw", precedes the '@'. A bare "@host"
    // leaves it 0.
    out->has_auth = at > p;
    hp = at + 1;
  }

  const char *host = hp;
  size_t hlen;
  const char *port_text = nullptr;
  if (*hp == '[') {
    const char *close = (const char *)memchr(hp, ']', (size_t)(auth_end - hp));
    if (!close) return bad(out, err, errsz);
    host = hp + 1;
    hlen = (size_t)(close - host);
    unsigned char ip[16];
    if (hlen == 0 || hlen >= sizeof out->host || !memchr(host, ':', hlen) ||
        !vt_ip_parse(host, hlen, ip))
      return bad(out, err, errsz);
    // After ']' only ":port" may follow.
    if (close + 1 < auth_end) {
      if (close[1] != ':') return bad(out, err, errsz);
      port_text = close + 2;
    }
  } else {
    // Unbracketed, the first colon starts the port, so a bare "fe80::1" fails on the port digits.
    const char *colon = (const char *)memchr(hp, ':', (size_t)(auth_end - hp));
    hlen = (size_t)((colon ? colon : auth_end) - hp);
    if (colon) port_text = colon + 1;
    if (hlen == 0 || hlen >= sizeof out->host) return bad(out, err, errsz);
    for (size_t i = 0; i < hlen; i++)
      if (!strchr(HOST_ALPHABET, host[i])) return bad(out, err, errsz);
    if (vt_host_ipv4_odd(host, hlen)) return bad(out, err, errsz);
  }
  memcpy(out->host, host, hlen);
  out->host[hlen] = 0;
  out->port = VT_PROXY_DEFAULT_PORT;
  if (port_text) {
    size_t plen = (size_t)(auth_end - port_text);
    long v = 0;
    // A port has 1 to 5 digits in 1-65535. "h:", "h:0" and "h:65536" are refused.
    if (plen < 1 || plen > 5) return bad(out, err, errsz);
    for (size_t i = 0; i < plen; i++) {
      if (port_text[i] < '0' || port_text[i] > '9') return bad(out, err, errsz);
      v = v * 10 + (port_text[i] - '0');
    }
    if (v < 1 || v > 65535) return bad(out, err, errsz);
    out->port = (int)v;
  }
  return 0;
}
