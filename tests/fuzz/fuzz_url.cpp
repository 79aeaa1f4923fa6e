/* vt_url_parse and vt_url_encode on arbitrary text. */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http/http.h"
#include "http/internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text((const char *)data, size);
  vt_url u;
  char err[64];
  // On success the parsed fields are checked for range; on failure only that the error text fits
  // its buffer.
  if (vt_url_parse(text.c_str(), &u, err, sizeof err) == 0) {
    if (strlen(u.host) == 0 || strlen(u.host) > 255 || strlen(u.path) > 1023) abort();
    if (u.port < 1 || u.port > 65535) abort();
    // The scheme text must agree with the tls flag: "https" exactly when it is set.
    if (strcmp(u.scheme, u.tls ? "https" : "http") != 0) abort();
    /* A host a resolver would read as IPv4 is dotted decimal, or refused. */
    if (vt_host_ipv4_odd(u.host, strlen(u.host))) abort();
    unsigned char quad[4];
    if (vt_ipv4_dotted(u.host, strlen(u.host), quad)) {
      char back[16];
      snprintf(back, sizeof back, "%u.%u.%u.%u", quad[0], quad[1], quad[2], quad[3]);
      if (strcmp(back, u.host) != 0) abort();
    }
  } else if (strlen(err) >= sizeof err) {
    abort();
  }
  char enc[40];
  // The output size runs from 1 to 40; a 45-byte input gives 6, so short buffers are exercised.
  vt_url_encode(text.c_str(), enc, 1 + size % sizeof enc);
  return 0;
}
