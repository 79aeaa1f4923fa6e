#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "http/tls/tls_engines.h"
#include "http/tls/trust_sieve.h"
#include "trust_fixtures.h"

namespace {

using Bytes = std::vector<unsigned char>;

/* The embedded bundle's anchors, in bundle order. */
std::vector<br_x509_trust_anchor> bundle_anchors() {
  std::vector<br_x509_trust_anchor> out;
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

/* Feeds `chain` to the engine at `x` in pieces of `piece` bytes. */
Verdict run(const br_x509_class **x, const std::vector<Bytes> &chain, size_t piece) {
  (*x)->start_chain(x, nullptr);
  for (const Bytes &cert : chain) {
    (*x)->start_cert(x, static_cast<uint32_t>(cert.size()));
    for (size_t at = 0; at < cert.size(); at += piece)
      (*x)->append(x, cert.data() + at, std::min(piece, cert.size() - at));
    (*x)->end_cert(x);
  }
  Verdict v;
  v.code = (*x)->end_chain(x);
  const br_x509_pkey *pk = (*x)->get_pkey(x, nullptr);
  if (pk != nullptr && pk->key_type == BR_KEYTYPE_RSA) v.key.assign(pk->key.rsa.n, pk->key.rsa.n + pk->key.rsa.nlen);
  if (pk != nullptr && pk->key_type == BR_KEYTYPE_EC) v.key.assign(pk->key.ec.q, pk->key.ec.q + pk->key.ec.qlen);
  return v;
}

/* The verdict of the sieve must always be the plain validator's. */
void expect_same(const std::vector<br_x509_trust_anchor> &anchors, const std::vector<Bytes> &chain,
                 size_t piece = 1 << 20) {
  br_x509_minimal_context plain;
  vt_x509_validator_init(&plain, anchors.data(), anchors.size());
  Verdict want = run(&plain.vtable, chain, piece);
  auto *sieve = new vt_x509_sieve;
  vt_x509_sieve_init(sieve, anchors.data(), anchors.size());
  Verdict got = run(&sieve->vtable, chain, piece);
  EXPECT_EQ(got.code, want.code);
  EXPECT_EQ(got.key, want.key);
  delete sieve;
}

Bytes cert(size_t i) { return pem_der(bundle_block(i)); }

TEST(TrustSieve, GivesThePlainValidatorsVerdict) {
  std::vector<br_x509_trust_anchor> all = bundle_anchors();
  ASSERT_GT(all.size(), 20u);
  size_t last = all.size() - 1;
  std::vector<br_x509_trust_anchor> without_last(all.begin(), all.end() - 1);
  std::vector<br_x509_trust_anchor> crowd(all);
  for (int i = 0; i < VT_SIEVE_PICK_MAX + 4; i++) crowd.insert(crowd.begin(), all[3]);  // same name, other key
  Bytes garbage(700, 0x30);
  Bytes cut = cert(5);
  cut.resize(cut.size() / 2);
  std::vector<Bytes> long_chain;
  for (size_t n = 0, i = 0; n <= VT_SIEVE_CHAIN_MAX; i++) {
    long_chain.push_back(cert(i));
    n += long_chain.back().size();
  }

  struct Case {
    const char *name;
    const std::vector<br_x509_trust_anchor> *anchors;
    std::vector<Bytes> chain;
    size_t piece;
    int expect_ok;
  } cases[] = {
      {"root in the store", &all, {cert(0)}, 1 << 20, 1},
      {"last root of the store", &all, {cert(last)}, 1 << 20, 1},
      {"root in the store, one byte at a time", &all, {cert(7)}, 1, 1},
      {"root missing from the store", &without_last, {cert(last)}, 1 << 20, 0},
      {"two certificates", &all, {cert(2), cert(9)}, 100, -1},
      {"more anchors of that name than are picked", &crowd, {cert(3)}, 1 << 20, 1},
      {"not a certificate", &all, {garbage}, 1 << 20, 0},
      {"cut certificate", &all, {cut}, 1 << 20, 0},
      {"chain longer than the buffer", &all, long_chain, 1000, -1},
      {"no anchors", nullptr, {cert(0)}, 1 << 20, 0},
  };
  std::vector<br_x509_trust_anchor> none;
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<br_x509_trust_anchor> &anchors = c.anchors ? *c.anchors : none;
    expect_same(anchors, c.chain, c.piece);
    br_x509_minimal_context plain;
    vt_x509_validator_init(&plain, anchors.data(), anchors.size());
    unsigned code = run(&plain.vtable, c.chain, c.piece).code;
    if (c.expect_ok == 1) {
      EXPECT_EQ(code, 0u);
    } else if (c.expect_ok == 0) {
      EXPECT_NE(code, 0u);
    }
  }
}

TEST(TrustSieve, ReadsIssuerAndSubjectNames) {
  for (size_t i : {0, 11, 42}) {
    Bytes der = cert(i);
    const vt_ca_builtin &b = VT_CA_BUILTIN[i];
    Bytes dn(VT_CA_BUILTIN_BYTES + b.dn_off, VT_CA_BUILTIN_BYTES + b.dn_off + b.dn_len);
    const unsigned char *names[2];
    size_t lens[2];
    ASSERT_EQ(vt_cert_names(der.data(), der.size(), names, lens), 0);
    /* Roots name themselves as issuer. */
    EXPECT_EQ(Bytes(names[0], names[0] + lens[0]), dn);
    EXPECT_EQ(Bytes(names[1], names[1] + lens[1]), dn);
  }
  Bytes der = cert(0);
  const unsigned char *names[2];
  size_t lens[2];
  /* Cut before the subject, and a length written longer than it must be. */
  EXPECT_EQ(vt_cert_names(der.data(), 200, names, lens), -1);
  Bytes loose = {0x30, 0x81, 0x05, 0x30, 0x03, 0x02, 0x01, 0x00};
  EXPECT_EQ(vt_cert_names(loose.data(), loose.size(), names, lens), -1);
}

} // namespace
