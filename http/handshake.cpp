/* The TLS client handshake (chain validation arrives with the trust store). */
#include "http/internal.h"

int vt_tls_handshake(vt_conn *c, int, char *err, size_t errsz) {
  (void)c;
  vt_errf(err, errsz, "TLS is not available in this build");
  return -1;
}
