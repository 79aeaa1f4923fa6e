/* The one-time trust-store load; see trust.h. */
#include <cstdio>
#include <cstdlib>

#include "http/trust.h"
#include "platform/fs.h"

int g_env_ca_loaded;

/* Where the common Linux and BSD distributions keep their root bundle. */
static const char *const SYSTEM_BUNDLES[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/cert.pem",
};

/* Adds the certificates of an open bundle file when its size is sensible. */
static void add_pem_file(FILE *f) {
  if (fseek(f, 0, SEEK_END) != 0) return;
  long size = ftell(f);
  if (size < 1 || size > VT_CA_FILE_MAX || fseek(f, 0, SEEK_SET) != 0) return;
  size_t n = static_cast<size_t>(size);
  char *text = static_cast<char *>(malloc(n + 1));
  if (text == nullptr) return;
  size_t got = fread(text, 1, n, f);
  text[got] = 0;
  if (got == n) vt_add_pem_mem(text, n);
  free(text);
}

void vt_load_env_ca(void) {
  if (g_env_ca_loaded) return;
  g_env_ca_loaded = 1;
  vt_add_builtin_anchors();

  FILE *f = nullptr;
  const char *named = getenv("VT_CA_BUNDLE");
  if (named != nullptr && named[0] != 0) {
    /* An explicit bundle that cannot be opened means no extra roots, not
     * the system's: the user asked for exactly that file. */
    f = plat_fopen(named, "rb");
  } else {
    for (const char *path : SYSTEM_BUNDLES) {
      f = plat_fopen(path, "rb");
      if (f != nullptr) break;
    }
  }
  if (f == nullptr) return;
  add_pem_file(f);
  fclose(f);
}
