/*
 * Test-only probe of the trust store: opens one connection to a URL and
 * reports what the handshake left behind, so executable-level tests can see
 * process-wide state that the GET driver does not print, and can use the
 * SDK calls that no mode of the executable makes.
 *
 *   vt_tls_probe [--add-ca FILE]... [--pin PIN]... URL
 *     --add-ca FILE   hands the file's PEM text to vt_http_add_ca_pem first
 *     --pin PIN       adds PIN to the SDK pin list (vt_http_set_pins)
 *
 * Output: "added N" per --add-ca (its result), "open ok" or "open error
 * MESSAGE", then "trusted T" and "pinned P" (of the connection; 0 when it
 * did not open), "anchors N" (anchors in the store), "bundle N"
 * (certificates in the embedded bundle) and "placeholder I" (slot of the
 * insecure-mode placeholder, -1 if none). Exit status 0 when the connection
 * opened, 2 when it did not, 1 for bad arguments.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "http/http.h"
#include "http/trust/trust.h"
#include "platform/proc.h"

static bool read_all(const char *path, std::string &out) {
  FILE *f = fopen(path, "rb");
  if (f == nullptr) return false;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return true;
}

int main(int argc, char **argv) {
  plat_stdio_binary(); /* bytes as written, also on Windows */
  std::vector<const char *> pins, cas;
  const char *url = nullptr;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--pin" && i + 1 < argc) pins.push_back(argv[++i]);
    else if (a == "--add-ca" && i + 1 < argc) cas.push_back(argv[++i]);
    else if (url == nullptr && a[0] != '-') url = argv[i];
    else url = nullptr, i = argc;
  }
  if (url == nullptr) {
    fprintf(stderr, "usage: vt_tls_probe [--add-ca FILE]... [--pin PIN]... URL\n");
    return 1;
  }
  for (const char *path : cas) {
    std::string pem;
    if (!read_all(path, pem)) {
      printf("error cannot read %s\n", path);
      return 1;
    }
    printf("added %d\n", vt_http_add_ca_pem(pem.data(), pem.size()));
  }
  if (!pins.empty()) vt_http_set_pins(pins.data(), pins.size());

  char err[512] = "";
  vt_url u;
  if (vt_url_parse(url, &u, err, sizeof err) != 0) {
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
  printf("trusted %d\npinned %d\n", rc == 0 ? c->cert_trusted : 0, rc == 0 ? c->pin_matched : 0);
  printf("anchors %zu\nbundle %zu\nplaceholder %d\n", g_anchor_count, VT_CA_BUNDLE_CERTS,
         g_insecure_anchor_idx);
  free(c);
  return rc == 0 ? 0 : 2;
}
