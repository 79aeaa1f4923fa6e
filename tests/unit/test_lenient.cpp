#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "http/trust/trust.h"
#include "trust_fixtures.h"

namespace {

struct ChainResult {
  unsigned returned;
  int recorded;
  const br_x509_pkey *key;
  unsigned usages;
};

/* Runs a one-certificate chain through a lenient engine over `anchors`. */
ChainResult run_chain(vt_x509_lenient *lc, const std::vector<unsigned char> &der,
                      const br_x509_trust_anchor *anchors, size_t count, const char *name,
                      uint32_t days = 0) {
  vt_x509_lenient_init(lc, anchors, count);
  if (days != 0) br_x509_minimal_set_time(&lc->inner, days, 0);
  const br_x509_class **x = &lc->vtable;
  EXPECT_EQ(*x, &vt_x509_lenient_vtable);
  EXPECT_EQ(vt_x509_lenient_vtable.context_size, sizeof(vt_x509_lenient));
  (*x)->start_chain(x, name);
  (*x)->start_cert(x, static_cast<uint32_t>(der.size()));
  (*x)->append(x, der.data(), der.size());
  (*x)->end_cert(x);
  ChainResult r;
  r.returned = (*x)->end_chain(x);
  r.recorded = lc->err;
  r.usages = 0;
  r.key = (*x)->get_pkey(x, &r.usages);
  return r;
}

bool same_key(const br_x509_pkey *a, const br_x509_trust_anchor &ta) {
  if (a == nullptr || a->key_type != ta.pkey.key_type) return false;
  if (a->key_type == BR_KEYTYPE_RSA)
    return a->key.rsa.nlen == ta.pkey.key.rsa.nlen &&
           memcmp(a->key.rsa.n, ta.pkey.key.rsa.n, a->key.rsa.nlen) == 0;
  return a->key.ec.qlen == ta.pkey.key.ec.qlen &&
         memcmp(a->key.ec.q, ta.pkey.key.ec.q, a->key.ec.qlen) == 0;
}

class Lenient : public ::testing::Test {
protected:
  void SetUp() override {
    unsetenv("VT_VERBOSE");
    unsetenv("VT_DEBUG");
    /* A root that is valid today and validates against itself. */
    for (size_t i = 0; i < VT_CA_BUNDLE_CERTS && index < 0; i++) {
      std::string pem = bundle_block(i);
      size_t before = g_anchor_count;
      ASSERT_EQ(vt_http_add_ca_pem(pem.data(), pem.size()), 1);
      vt_x509_lenient lc;
      std::vector<unsigned char> der = pem_der(pem);
      if (run_chain(&lc, der, &g_anchors[before].ta, 1, nullptr).recorded == 0) {
        index = static_cast<long>(before);
        cert = der;
      }
    }
    ASSERT_GE(index, 0);
  }
  void TearDown() override {
    unsetenv("VT_VERBOSE");
    unsetenv("VT_DEBUG");
  }
  long index = -1;
  std::vector<unsigned char> cert;
};

} // namespace

TEST_F(Lenient, RecordsEachVerdictAndAcceptsTheChainAnyway) {
  const br_x509_trust_anchor &self = g_anchors[index].ta;
  std::vector<unsigned char> garbage(cert.begin(), cert.begin() + 40);
  struct Case {
    const char *name;
    const std::vector<unsigned char> *der;
    const br_x509_trust_anchor *anchors;
    size_t count;
    const char *server;
    uint32_t days;
    int recorded;
    bool key;
  } cases[] = {
      {"trusted", &cert, &self, 1, nullptr, 0, 0, true},
      {"unknown issuer", &cert, nullptr, 0, nullptr, 0, BR_ERR_X509_NOT_TRUSTED, true},
      {"wrong name", &cert, &self, 1, "nothing.invalid", 0, BR_ERR_X509_BAD_SERVER_NAME, true},
      /* Year 2465: the validator stops at the dates, before the key. */
      {"expired", &cert, &self, 1, nullptr, 900000, BR_ERR_X509_EXPIRED, true},
      {"truncated certificate", &garbage, &self, 1, nullptr, 0, -1, false},
  };
  for (const Case &c : cases) {
    vt_x509_lenient lc;
    ChainResult r = run_chain(&lc, *c.der, c.anchors, c.count, c.server, c.days);
    EXPECT_EQ(r.returned, 0u) << c.name;
    if (c.recorded >= 0) {
      EXPECT_EQ(r.recorded, c.recorded) << c.name;
    } else {
      EXPECT_NE(r.recorded, 0) << c.name;
    }
    if (c.key) {
      EXPECT_TRUE(same_key(r.key, self)) << c.name;
      /* A forgiven chain's key serves for anything; a good chain keeps the
       * usages its certificate allows. */
      if (c.recorded != 0) {
        EXPECT_EQ(r.usages, unsigned{BR_KEYTYPE_KEYX | BR_KEYTYPE_SIGN}) << c.name;
      }
    }
  }
}

TEST_F(Lenient, ForgivenErrorIsToldOnlyWhenVerboseOrDebug) {
  struct Case {
    const char *var;
    const char *value;
    std::string expected;
  } cases[] = {
      {nullptr, nullptr, ""},
      /* Any value counts, even an empty one (which the Windows C runtime
       * cannot hold: there "0" stands in). */
#ifdef _WIN32
      {"VT_VERBOSE", "0",
#else
      {"VT_VERBOSE", "",
#endif
       "vt_http_tls: VT_TLS_INSECURE=1 ignoring certificate error (62) -- debugging only\n"},
      {"VT_DEBUG", "0",
       "vt_http_tls: [lenient] start_chain\n"
       "vt_http_tls: VT_TLS_INSECURE=1 ignoring certificate error (62) -- debugging only\n"},
  };
  for (const Case &c : cases) {
    if (c.var != nullptr) setenv(c.var, c.value, 1);
    vt_x509_lenient lc;
    testing::internal::CaptureStderr();
    run_chain(&lc, cert, nullptr, 0, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected) << (c.var ? c.var : "none");
    if (c.var != nullptr) unsetenv(c.var);
  }
}
