/* URL parsing and percent-encoding. */
#include <cstring>

#include "http/internal.h"

// Letters, digits, dot and hyphen only; no underscore, colon or percent.
static const char HOST_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-";

// NUL is below 0x20, so the end of the string also ends the authority.
static int ends_authority(unsigned char ch) {
  return ch < 0x20 || ch == ' ' || ch == '#' || ch == '/' || ch == '?';
}

// Zeroes `out`, then fills it, returning 0. On failure it returns -1 with a message in `err`.
// Prefixes match case-sensitively. wss and ws set tls like https and http, and the stored scheme
// is always "https" or "http".
int vt_url_parse(const char *url, vt_url *out, char *err, size_t errsz) {
  memset(out, 0, sizeof *out);
  if (!url || !*url) {
    vt_errf(err, errsz, "empty url");
    return -1;
  }
  static const struct {
    const char *prefix;
    int tls;
  } SCHEMES[] = {{"https://", 1}, {"http://", 0}, {"wss://", 1}, {"ws://", 0}};
  const char *p = nullptr;
  for (const auto &s : SCHEMES) {
    size_t n = strlen(s.prefix);
    if (strncmp(url, s.prefix, n) == 0) {
      p = url + n;
      out->tls = s.tls;
      break;
    }
  }
  if (!p) {
    vt_errf(err, errsz, "url must start with http(s):// or ws(s)://");
    return -1;
  }
  if (*p == '[') {
    vt_errf(err, errsz, "IPv6 literals are not supported");
    return -1;
  }
  size_t alen = 0;
  while (!ends_authority((unsigned char)p[alen])) alen++;
  if (alen == 0) {
    vt_errf(err, errsz, "url has no host");
    return -1;
  }
  // Caps the authority at 255 bytes before any of it is copied into the host.
  if (alen > 255) {
    vt_errf(err, errsz, "host too long");
    return -1;
  }
  if (memchr(p, '@', alen)) {
    vt_errf(err, errsz, "userinfo in url is refused");
    return -1;
  }
  out->port = out->tls ? 443 : 80;
  size_t hlen = alen;
  // Splits on the first colon, so "a:1:2" leaves "1:2" as the port text and fails as a bad port.
  const char *colon = (const char *)memchr(p, ':', alen);
  if (colon) {
    hlen = (size_t)(colon - p);
    const char *digits = colon + 1;
    size_t dlen = alen - hlen - 1;
    // Seven digits allow leading zeros, as in "h:0008080", which gives 8080. Seven digits also
    // keep `long` far from overflow before the range check.
    if (dlen < 1 || dlen > 7) {
      vt_errf(err, errsz, "bad port");
      return -1;
    }
    long port = 0;
    for (size_t i = 0; i < dlen; i++) {
      if (digits[i] < '0' || digits[i] > '9') {
        vt_errf(err, errsz, "bad port");
        return -1;
      }
      port = port * 10 + (digits[i] - '0');
    }
    if (port < 1 || port > 65535) {
      vt_errf(err, errsz, "port out of range");
      return -1;
    }
    out->port = (int)port;
  }
  /* ":8080" alone would reach name resolution with an empty name. */
  if (hlen == 0) {
    vt_errf(err, errsz, "url has no host");
    return -1;
  }
  memcpy(out->host, p, hlen);
  out->host[hlen] = 0;
  if (strspn(out->host, HOST_ALPHABET) != hlen) {
    vt_errf(err, errsz, "host contains forbidden characters");
    return -1;
  }
  /* The same text must name the same address to the exception list and to
   * the resolver, or the token could go around the proxy. */
  if (vt_host_ipv4_odd(out->host, hlen)) {
    vt_errf(err, errsz, "IPv4 host must be four decimal numbers without leading zeros");
    return -1;
  }
  // The lengths include the terminating NUL.
  memcpy(out->scheme, out->tls ? "https" : "http", out->tls ? 6 : 5);
  const char *rest = p + alen;
  if (*rest == '/' || *rest == '?') {
    size_t n = 0;
    while (rest[n] && rest[n] != ' ' && rest[n] != '#' && n < sizeof out->path - 1) n++;
    memcpy(out->path, rest, n);
    out->path[n] = 0;
  } else {
    // With no path, "/" is used; its terminator comes from the memset at the top.
    out->path[0] = '/';
  }
  return 0;
}

static int unreserved(unsigned char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
         ch == '.' || ch == '_' || ch == '~';
}

// The length without the NUL. A null `src` counts as empty, and each byte that is not unreserved
// counts 3, so "a b" gives 5.
size_t vt_url_encoded_length(const char *src) {
  size_t n = 0;
  for (const unsigned char *s = (const unsigned char *)(src ? src : ""); *s; s++) n += unreserved(*s) ? 1 : 3;
  return n;
}

// Uppercase percent-encoding. On overflow it stops before a whole character and never writes part
// of a %XX triple. A `dst` of vt_url_encoded_length + 1 bytes holds the full result. Always
// NUL-terminates when dstsz > 0.
void vt_url_encode(const char *src, char *dst, size_t dstsz) {
  if (dstsz == 0) return;
  static const char HEX[] = "0123456789ABCDEF";
  size_t o = 0;
  for (const unsigned char *s = (const unsigned char *)(src ? src : ""); *s; s++) {
    if (unreserved(*s)) {
      // The `>=` keeps one byte free for the terminator.
      if (o + 1 >= dstsz) break;
      dst[o++] = (char)*s;
    } else {
      if (o + 3 >= dstsz) break;
      dst[o++] = '%';
      dst[o++] = HEX[*s >> 4];
      dst[o++] = HEX[*s & 15];
    }
  }
  dst[o] = 0;
}
