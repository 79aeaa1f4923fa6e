/* IP literals and the NO_PROXY-style exception list; see proxy.h. */
#include <cstring>

#include "http/internal.h"
#include "http/proxy/proxy.h"

// Gives the value 0-15 of a hex digit in either case, or -1, which makes parse_v6 refuse the whole
// text.
static int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

/* Groups of up to four hex digits, at most one "::", and an optional
 * dotted IPv4 tail in the last 32 bits. */
static int parse_v6(const char *s, size_t len, unsigned char out[16]) {
  // `words` collects up to eight 16-bit groups in the order written; `gap` is the count of groups
  // seen before the "::", or -1 when there is none.
  unsigned words[8];
  int n = 0;
  int gap = -1;
  size_t i = 0;
  // A leading "::" opens the gap before any group; a lone leading colon, or empty text, is not an
  // address.
  if (len >= 2 && s[0] == ':' && s[1] == ':') {
    gap = 0;
    i = 2;
  } else if (len == 0 || s[0] == ':') {
    return 0;
  }
  while (i < len) {
    size_t j = i;
    while (j < len && s[j] != ':') j++;
    if (memchr(s + i, '.', j - i)) {
      unsigned char v4[4];
      if (j != len || n > 6 || !vt_ipv4_dotted(s + i, j - i, v4)) return 0;
      words[n++] = (unsigned)v4[0] << 8 | v4[1];
      words[n++] = (unsigned)v4[2] << 8 | v4[3];
      break;
    }
    // Each group has 1 to 4 hex digits, so an empty group (as in ":::") or a ninth group refuses
    // the text.
    if (j - i < 1 || j - i > 4 || n >= 8) return 0;
    unsigned v = 0;
    for (size_t k = i; k < j; k++) {
      int d = hex_digit(s[k]);
      if (d < 0) return 0;
      v = v * 16 + (unsigned)d;
    }
    words[n++] = v;
    if (j == len) break;
    // A second colon right after a group marks the gap at the current count; a second "::" is
    // ambiguous and refused.
    if (j + 1 < len && s[j + 1] == ':') {
      if (gap >= 0) return 0;
      gap = n;
      i = j + 2;
    } else {
      i = j + 1;
      if (i == len) return 0; /* a single trailing colon */
    }
  }
  // Without a gap all eight groups must be written; with one, the gap must stand for at least one
  // zero group, so at most seven are written.
  if (gap < 0 ? n != 8 : n > 7) return 0;
  unsigned full[8] = {0};
  if (gap < 0) {
    memcpy(full, words, sizeof full);
  } else {
    // Groups before the gap stay in front and the rest move to the end, with zeros between. For
    // example, "fd00::1" gives words {fd00, 1} and gap 1, so full[0] is 0xfd00 and full[7] is 1.
    for (int k = 0; k < gap; k++) full[k] = words[k];
    int tail = n - gap;
    for (int k = 0; k < tail; k++) full[8 - tail + k] = words[gap + k];
  }
  // Each group is stored high byte first.
  for (int k = 0; k < 8; k++) {
    out[2 * k] = (unsigned char)(full[k] >> 8);
    out[2 * k + 1] = (unsigned char)(full[k] & 0xFF);
  }
  return 1;
}

int vt_ip_parse(const char *s, size_t len, unsigned char out[16]) {
  unsigned char v4[4];
  if (vt_ipv4_dotted(s, len, v4)) {
    static const unsigned char MAPPED[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    memcpy(out, MAPPED, sizeof MAPPED);
    memcpy(out + 12, v4, 4);
    return 1;
  }
  return parse_v6(s, len, out);
}

static int blank(char ch) { return ch == ' ' || ch == '\t'; }

static int lower(int ch) { return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch; }

static int same_text(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (lower((unsigned char)a[i]) != lower((unsigned char)b[i])) return 0;
  return 1;
}

/* A port of 1 to 5 digits in 1-65535, or 0. */
static int parse_port(const char *s, size_t len) {
  // 0 doubles as "refused", which callers test as false; port 0 is never valid anyway.
  if (len < 1 || len > 5) return 0;
  long v = 0;
  for (size_t i = 0; i < len; i++) {
    if (s[i] < '0' || s[i] > '9') return 0;
    v = v * 10 + (s[i] - '0');
  }
  return v >= 1 && v <= 65535 ? (int)v : 0;
}

/* Whether the address range "ADDRESS/BITS" (IPv4 with 0-32 bits, IPv6 with
 * 0-128) holds `ip`. A malformed range holds nothing. */
static int range_holds(const char *e, size_t elen, const char *slash, const unsigned char *ip) {
  size_t alen = (size_t)(slash - e);
  const char *bits_text = slash + 1;
  size_t blen = elen - alen - 1;
  // One to three digits of bits only; the range checks for each family come after.
  if (blen < 1 || blen > 3) return 0;
  unsigned bits = 0;
  for (size_t i = 0; i < blen; i++) {
    if (bits_text[i] < '0' || bits_text[i] > '9') return 0;
    bits = bits * 10 + (unsigned)(bits_text[i] - '0');
  }
  unsigned char net[16];
  if (vt_ipv4_dotted(e, alen, nullptr)) {
    if (bits > 32) return 0;
    bits += 96; /* IPv4 sits in the last 32 bits of its mapped form */
  } else if (bits > 128) {
    return 0;
  }
  if (!vt_ip_parse(e, alen, net)) return 0;
  size_t whole = bits / 8;
  if (memcmp(net, ip, whole) != 0) return 0;
  if (bits % 8 == 0) return 1;
  // This compares the leading bits of a partial byte. For /12, whole is 1 and the mask is 0xF0.
  unsigned char mask = (unsigned char)(0xFF << (8 - bits % 8));
  return (net[whole] & mask) == (ip[whole] & mask);
}

/* Whether one trimmed entry exempts the host. A malformed entry (a bad
 * port, an unclosed bracket, a bad range) exempts nothing. */
static int entry_matches(const char *e, size_t elen, const char *host, size_t hlen, int host_is_ip,
                         const unsigned char *host_ip, int port) {
  if (elen == 1 && e[0] == '*') return 1;
  const char *slash = (const char *)memchr(e, '/', elen);
  // A slash makes the entry a range, which only IP literal hosts can fall in.
  if (slash) return host_is_ip && range_holds(e, elen, slash, host_ip);
  const char *name = e;
  size_t nlen = elen;
  int eport = 0;
  int need_ip = 0;
  // A bracketed entry is an IPv6 literal with an optional ":port" after the ']'.
  if (e[0] == '[') {
    const char *close = (const char *)memchr(e, ']', elen);
    if (!close) return 0;
    name = e + 1;
    nlen = (size_t)(close - name);
    size_t rest = elen - (size_t)(close + 1 - e);
    if (rest > 0) {
      if (close[1] != ':' || !(eport = parse_port(close + 2, rest - 1))) return 0;
    }
    need_ip = 1;
  } else {
    const char *colon = (const char *)memchr(e, ':', elen);
    // Exactly one colon reads as "name:port". More colons can only be a bare IPv6 address, which
    // carries no port.
    if (colon && !memchr(colon + 1, ':', elen - (size_t)(colon + 1 - e))) {
      nlen = (size_t)(colon - e);
      if (!(eport = parse_port(colon + 1, elen - nlen - 1))) return 0;
    } else if (colon) {
      need_ip = 1; /* more than one colon: a bare IPv6 address or nothing */
    }
  }
  // An entry without a port matches every port.
  if (eport && eport != port) return 0;
  unsigned char ip[16];
  // An address entry compares by value and never matches a name host. A name entry never matches
  // an IP host.
  if (vt_ip_parse(name, nlen, ip)) return host_is_ip && memcmp(ip, host_ip, sizeof ip) == 0;
  if (need_ip || host_is_ip) return 0;
  // Leading and trailing dots are dropped, so ".example.com" and "example.com" both cover
  // example.com and its subdomains.
  while (nlen > 0 && name[0] == '.') {
    name++;
    nlen--;
  }
  if (nlen > 0 && name[nlen - 1] == '.') nlen--;
  if (nlen == 0 || nlen > hlen) return 0;
  if (!same_text(host + hlen - nlen, name, nlen)) return 0;
  // The match must start at a label boundary. "ample.com" matches "x.ample.com" but not
  // "example.com".
  return hlen == nlen || host[hlen - nlen - 1] == '.';
}

int vt_no_proxy_match(const char *list, const char *host, int port) {
  if (!list || !*list || !host) return 0;
  size_t hlen = strlen(host);
  // A bracketed host is compared without its brackets.
  if (hlen >= 2 && host[0] == '[' && host[hlen - 1] == ']') {
    host++;
    hlen -= 2;
  }
  unsigned char host_ip[16];
  int host_is_ip = vt_ip_parse(host, hlen, host_ip);
  // A trailing dot on a host name is dropped, so "host." compares as "host".
  if (!host_is_ip && hlen > 0 && host[hlen - 1] == '.') hlen--;
  const char *p = list;
  for (;;) {
    const char *end = strchr(p, ',');
    if (!end) end = p + strlen(p);
    const char *a = p, *b = end;
    while (a < b && blank(*a)) a++;
    while (b > a && blank(b[-1])) b--;
    // Empty entries, as in "a,,b" or a trailing comma, are skipped.
    if (b > a && entry_matches(a, (size_t)(b - a), host, hlen, host_is_ip, host_ip, port)) return 1;
    if (!*end) return 0;
    p = end + 1;
  }
}
