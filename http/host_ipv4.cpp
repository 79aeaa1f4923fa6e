/* Telling a dotted-decimal IPv4 host from the other spellings of one; see
 * internal.h. */
#include <cstring>

#include "http/internal.h"

static int is_digit(char ch) { return ch >= '0' && ch <= '9'; }

static int is_hex(char ch) { return is_digit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

/* Whether a label reads as a number to an address parser: decimal (octal
 * with a leading zero) or "0x" and hexadecimal digits, "0x" alone too. */
static int numeric_label(const char *s, size_t len) {
  if (len >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    for (size_t i = 2; i < len; i++)
      if (!is_hex(s[i])) return 0;
    return 1;
  }
  if (len == 0) return 0;
  for (size_t i = 0; i < len; i++)
    if (!is_digit(s[i])) return 0;
  return 1;
}

int vt_ipv4_dotted(const char *s, size_t len, unsigned char out[4]) {
  size_t i = 0;
  for (int part = 0; part < 4; part++) {
    if (part > 0) {
      if (i >= len || s[i] != '.') return 0;
      i++;
    }
    size_t start = i;
    unsigned v = 0;
    while (i < len && is_digit(s[i]) && i - start < 3) v = v * 10 + (unsigned)(s[i++] - '0');
    size_t digits = i - start;
    /* "010" is 8 to the resolver and 10 to a reader: neither may decide. */
    if (digits == 0 || v > 255 || (digits > 1 && s[start] == '0')) return 0;
    if (out) out[part] = (unsigned char)v;
  }
  return i == len;
}

int vt_host_ipv4_odd(const char *host, size_t len) {
  /* One trailing dot ends a fully qualified name; the label before it is
   * the last one. */
  size_t end = len;
  if (end > 0 && host[end - 1] == '.') end--;
  size_t start = end;
  while (start > 0 && host[start - 1] != '.') start--;
  /* A name whose last label is a number is an address to resolvers and
   * browsers alike (127.1, 0x7f.0.0.1, 2130706433, 0177.0.0.1); only the
   * one spelling every reader takes the same way is let through. */
  if (!numeric_label(host + start, end - start)) return 0;
  return !vt_ipv4_dotted(host, len, nullptr);
}
