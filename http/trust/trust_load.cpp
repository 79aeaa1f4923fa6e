/* The one-time trust-store load, and the insecure-mode placeholder that
 * comes after it; see trust.h. The top of the store's files: the table
 * (trust_store), the embedded roots (trust_builtin) and PEM (trust_pem)
 * know nothing of it. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "http/internal.h"
#include "http/trust/trust.h"
#include "platform/env.h"
#include "platform/fs.h"

int g_env_ca_loaded;
int g_insecure_anchor_idx = -1;

/* Why the named bundle gave nothing; empty when it gave roots or none was
 * named. */
static std::string g_bundle_error;

struct file_closer {
  void operator()(FILE *f) const { fclose(f); }
};

/* The whole file at `path`, when it opens as a file of 1 to VT_CA_FILE_MAX
 * bytes. */
static bool read_bundle(const char *path, std::string *out) {
  std::unique_ptr<FILE, file_closer> f(plat_fopen(path, "rb"));
  if (!f || plat_is_dir(path) || fseek(f.get(), 0, SEEK_END) != 0) return false;
  long size = ftell(f.get());
  if (size < 0 || size > VT_CA_FILE_MAX || fseek(f.get(), 0, SEEK_SET) != 0) return false;
  out->resize(static_cast<size_t>(size));
  return fread(out->data(), 1, out->size(), f.get()) == out->size();
}

/* The certificates of a bundle's bytes: PEM text, or else one DER
 * certificate (what the Windows certificate manager exports by default).
 * The count added, 0 for none. */
static int add_bundle(const std::string &bytes) {
  if (bytes.find("-----BEGIN") != std::string::npos) {
    int n = vt_add_pem_mem(bytes.data(), bytes.size());
    return n > 0 ? n : 0;
  }
  /* A DER certificate is one SEQUENCE, and its decoding must end where the
   * file ends: anything else is not one certificate. */
  const unsigned char *der = reinterpret_cast<const unsigned char *>(bytes.data());
  if (bytes.empty() || der[0] != 0x30) return 0;
  br_x509_decoder_context dc;
  br_x509_decoder_init(&dc, nullptr, nullptr);
  br_x509_decoder_push(&dc, der, bytes.size());
  if (br_x509_decoder_last_error(&dc) != 0) return 0;
  return vt_add_der_cert(der, bytes.size());
}

/* One pair of double quotes around the whole path goes: a path copied from
 * Windows' "Copy as path" carries them. */
static std::string unquoted(const char *value) {
  size_t n = strlen(value);
  if (n >= 2 && value[0] == '"' && value[n - 1] == '"') return std::string(value + 1, n - 2);
  return value;
}

static void report(const char *path, int count) {
  if (vt_verbose()) fprintf(stderr, "vt_http_tls: CA bundle %s gave %d certificate(s)\n", path, count);
}

void vt_load_env_ca(void) {
  if (g_env_ca_loaded) return;
  g_env_ca_loaded = 1;
  vt_add_builtin_anchors();

  std::string bytes;
  const char *named = plat_getenv("VT_CA_BUNDLE");
  if (named != nullptr && named[0] != 0) {
    /* An explicit bundle that gives nothing is an error, never the
     * system's bundle: the user asked for exactly that file. */
    std::string path = unquoted(named);
    if (path.empty() || !read_bundle(path.c_str(), &bytes)) {
      g_bundle_error = "CA bundle VT_CA_BUNDLE=" + path + " could not be read";
    } else {
      int count = add_bundle(bytes);
      if (count == 0) g_bundle_error = "CA bundle VT_CA_BUNDLE=" + path + " holds no certificate";
      report(path.c_str(), count);
    }
    if (!g_bundle_error.empty() && vt_verbose()) fprintf(stderr, "vt_http_tls: %s\n", g_bundle_error.c_str());
    return;
  }
  for (const char *const *p = plat_ca_bundle_paths(); *p != nullptr; p++) {
    if (!read_bundle(*p, &bytes)) continue;
    report(*p, add_bundle(bytes));
    return;
  }
  if (vt_verbose()) fputs("vt_http_tls: no CA bundle file: the embedded roots only\n", stderr);
}

const char *vt_trust_bundle_error(void) {
  if (!g_env_ca_loaded) vt_load_env_ca();
  return g_bundle_error.empty() ? nullptr : g_bundle_error.c_str();
}

/* A Name holding one common name "vtde" (UTF8String). */
static const unsigned char PLACEHOLDER_DN[17] = {
    0x30, 0x0F, 0x31, 0x0D, 0x30, 0x0B, 0x06, 0x03, 0x55,
    0x04, 0x03, 0x0C, 0x04, 'v',  't',  'd',  'e',
};
static const unsigned char PLACEHOLDER_N[3] = {0xC0, 0xDE, 0x01};
static const unsigned char PLACEHOLDER_E[3] = {0x01, 0x00, 0x01};

int vt_add_insecure_anchor(void) {
  if (!g_env_ca_loaded) vt_load_env_ca();
  if (g_insecure_anchor_idx != -1) return g_insecure_anchor_idx;
  if (g_anchor_count >= VT_MAX_ANCHORS) return -1;
  unsigned char *dn = static_cast<unsigned char *>(malloc(sizeof PLACEHOLDER_DN));
  if (dn == nullptr) return -1;
  memcpy(dn, PLACEHOLDER_DN, sizeof PLACEHOLDER_DN);
  br_x509_pkey pk = {};
  pk.key_type = BR_KEYTYPE_RSA;
  pk.key.rsa.n = const_cast<unsigned char *>(PLACEHOLDER_N);
  pk.key.rsa.nlen = sizeof PLACEHOLDER_N;
  pk.key.rsa.e = const_cast<unsigned char *>(PLACEHOLDER_E);
  pk.key.rsa.elen = sizeof PLACEHOLDER_E;
  size_t idx = g_anchor_count;
  if (vt_anchor_append(dn, sizeof PLACEHOLDER_DN, 0, &pk) != 0) return -1;
  g_insecure_anchor_idx = static_cast<int>(idx);
  return g_insecure_anchor_idx;
}
