/* Server certificate chains through the anchor-picking validator: whatever
 * the bytes, its verdict and server key are the plain validator's over the
 * same anchors. Inputs edit embedded roots (so most chains are nearly
 * valid): byte 0 picks a root, byte 1 the chain shape (a second root, how
 * the bytes are cut), then (offset, value) triples patch the first one. */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "http/tls/tls_engines.h"
#include "http/trust/trust.h"
#include "http/tls/trust_sieve.h"

using Bytes = std::vector<unsigned char>;

static void collect(void *ctx, const void *src, size_t len) {
  auto *v = static_cast<Bytes *>(ctx);
  v->insert(v->end(), static_cast<const unsigned char *>(src), static_cast<const unsigned char *>(src) + len);
}

static const Bytes &root_der(size_t i) {
  static std::vector<Bytes> cache(VT_CA_BUNDLE_CERTS);
  Bytes &der = cache[i];
  if (!der.empty()) return der;
  const vt_ca_builtin &b = VT_CA_BUILTIN[i];
  br_pem_decoder_context pc;
  br_pem_decoder_init(&pc);
  const char *text = VT_CA_BUNDLE_PEM + b.pem_off;
  size_t off = 0;
  while (off < b.pem_len) {
    off += br_pem_decoder_push(&pc, text + off, b.pem_len - off);
    int ev = br_pem_decoder_event(&pc);
    if (ev == BR_PEM_BEGIN_OBJ) br_pem_decoder_setdest(&pc, collect, &der);
    else if (ev == BR_PEM_END_OBJ || ev == BR_PEM_ERROR) break;
  }
  return der;
}

static const std::vector<br_x509_trust_anchor> &anchors() {
  static std::vector<br_x509_trust_anchor> out;
  if (!out.empty()) return out;
  for (size_t i = 0; i < VT_CA_BUNDLE_CERTS; i++) {
    br_x509_trust_anchor ta;
    vt_builtin_anchor(i, &ta);
    out.push_back(ta);
  }
  return out;
}

struct Verdict {
  unsigned code;
  Bytes key;
};

static Verdict run(const br_x509_class **x, const std::vector<Bytes> &chain, size_t piece) {
  (*x)->start_chain(x, nullptr);
  for (const Bytes &cert : chain) {
    (*x)->start_cert(x, static_cast<uint32_t>(cert.size()));
    for (size_t at = 0; at < cert.size(); at += piece) {
      size_t n = cert.size() - at < piece ? cert.size() - at : piece;
      /* An exact-size copy, so a read past a piece is caught. */
      unsigned char *p = static_cast<unsigned char *>(malloc(n));
      memcpy(p, cert.data() + at, n);
      (*x)->append(x, p, n);
      free(p);
    }
    (*x)->end_cert(x);
  }
  Verdict v;
  v.code = (*x)->end_chain(x);
  const br_x509_pkey *pk = (*x)->get_pkey(x, nullptr);
  if (pk != nullptr && pk->key_type == BR_KEYTYPE_RSA) v.key.assign(pk->key.rsa.n, pk->key.rsa.n + pk->key.rsa.nlen);
  if (pk != nullptr && pk->key_type == BR_KEYTYPE_EC) v.key.assign(pk->key.ec.q, pk->key.ec.q + pk->key.ec.qlen);
  return v;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || VT_CA_BUNDLE_CERTS == 0) return 0;
  Bytes first = root_der(data[0] % VT_CA_BUNDLE_CERTS);
  if (first.empty()) return 0;
  for (size_t i = 2; i + 3 <= size; i += 3) first[(data[i] << 8 | data[i + 1]) % first.size()] = data[i + 2];
  std::vector<Bytes> chain = {first};
  if (data[1] & 1) chain.push_back(root_der((data[0] + data[1]) % VT_CA_BUNDLE_CERTS));
  size_t piece = (data[1] >> 1) + 1;
  const std::vector<br_x509_trust_anchor> &all = anchors();
  br_x509_minimal_context plain;
  vt_x509_validator_init(&plain, all.data(), all.size());
  Verdict want = run(&plain.vtable, chain, piece);
  vt_x509_sieve *sieve = static_cast<vt_x509_sieve *>(malloc(sizeof(vt_x509_sieve)));
  vt_x509_sieve_init(sieve, all.data(), all.size());
  Verdict got = run(&sieve->vtable, chain, piece);
  free(sieve);
  if (got.code != want.code || got.key != want.key) abort();
  return 0;
}
