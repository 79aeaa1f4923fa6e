/*
 * Test-only probe of the trust store: opens one connection to a URL and
 * reports what the handshake left behind, so executable-level tests can see
 * process-wide state that the GET driver does not print.
 *
 *   vt_tls_probe URL
 *
 * Output: "open ok" or "open error MESSAGE", then "anchors N" (anchors in
 * the store), "bundle N" (certificates in the embedded bundle) and
 * "placeholder I" (slot of the insecure-mode placeholder, -1 if none).
 * Exit status 0 when the connection opened, 2 when it did not, 1 for a bad
 * URL.
 */
#include <cstdio>
#include <cstdlib>

#include "http/http.h"
#include "http/trust.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: vt_tls_probe URL\n");
    return 64;
  }
  char err[512] = "";
  vt_url u;
  if (vt_url_parse(argv[1], &u, err, sizeof err) != 0) {
    printf("error url: %s\n", err);
    return 1;
  }
  vt_conn *c = static_cast<vt_conn *>(calloc(1, sizeof(vt_conn)));
  if (c == nullptr) return 70;
  int rc = vt_conn_open(c, &u, 0, err, sizeof err);
  if (rc == 0) {
    printf("open ok\n");
    vt_conn_close(c);
  } else {
    printf("open error %s\n", err);
  }
  printf("anchors %zu\nbundle %zu\nplaceholder %d\n", g_anchor_count, VT_CA_BUNDLE_CERTS,
         g_insecure_anchor_idx);
  free(c);
  return rc == 0 ? 0 : 2;
}
