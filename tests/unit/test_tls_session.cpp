/*
 * Tests the cache of resumable TLS sessions and the trust digest it is keyed on. Sessions are kept
 * per host, port and digest of the current trust settings, a newer session replaces an older one,
 * and a full table evicts its oldest entry. A separate check decides whether a handshake actually
 * resumed. The digest must change with every trust environment variable and SDK pin list, and with
 * nothing else.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "http/tls/tls_session.h"
#include "http/trust/trust.h"

namespace {

// Fills every session-ID byte with `tag` so `kept` can name the session by its first byte; the
// master secret is derived from the tag too.
br_ssl_session_parameters session(unsigned char tag) {
  br_ssl_session_parameters p = {};
  memset(p.session_id, tag, sizeof p.session_id);
  p.session_id_len = 32;
  p.version = BR_TLS12;
  p.cipher_suite = BR_TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256;
  memset(p.master_secret, tag ^ 0x5A, sizeof p.master_secret);
  return p;
}

struct Digest {
  unsigned char d[VT_TLS_TRUST_DIGEST];
};

Digest digest_now() {
  Digest x;
  vt_tls_trust_digest(x.d);
  return x;
}

bool same(const Digest &a, const Digest &b) { return memcmp(a.d, b.d, sizeof a.d) == 0; }

/* The session kept for host:port under `t`, as its first ID byte; -1 when none. */
int kept(const char *host, int port, const Digest &t) {
  // Returns the first ID byte rather than the whole struct, enough to tell the tagged sessions
  // apart.
  br_ssl_session_parameters p;
  vt_tls_verdict v;
  if (!vt_tls_session_find(host, port, t.d, &p, &v)) return -1;
  return p.session_id[0];
}

// Verdict stored with each session: peer pin "ab", certificate trusted, pin not matched.
const vt_tls_verdict TRUSTED = {"ab", 1, 0};

TEST(TlsSession, KeptPerServerAndTrustUntilDroppedOrPushedOut) {
  // `other` differs from the live digest in one bit, standing for changed trust settings.
  Digest t = digest_now(), other = t;
  other.d[0] ^= 1;
  br_ssl_session_parameters s1 = session(1), s2 = session(2);
  vt_tls_session_keep("a.example", 443, t.d, &s1, &TRUSTED);
  EXPECT_EQ(kept("a.example", 443, t), 1);
  EXPECT_EQ(kept("a.example", 8443, t), -1);
  EXPECT_EQ(kept("b.example", 443, t), -1);
  // Host names are compared with case, so "A.example" misses.
  EXPECT_EQ(kept("A.example", 443, t), -1);
  EXPECT_EQ(kept("a.example", 443, other), -1);

  br_ssl_session_parameters p;
  vt_tls_verdict v;
  ASSERT_TRUE(vt_tls_session_find("a.example", 443, t.d, &p, &v));
  // The whole parameter struct comes back byte-for-byte, along with the stored verdict.
  EXPECT_EQ(memcmp(&p, &s1, sizeof p), 0);
  EXPECT_STREQ(v.peer_pin, "ab");
  EXPECT_EQ(v.cert_trusted, 1);
  EXPECT_EQ(v.pin_matched, 0);

  /* A newer session of the same server replaces the old one. */
  vt_tls_session_keep("a.example", 443, t.d, &s2, &TRUSTED);
  EXPECT_EQ(kept("a.example", 443, t), 2);
  // Dropping removes the entry for that host, port and digest.
  vt_tls_session_drop("a.example", 443, t.d);
  EXPECT_EQ(kept("a.example", 443, t), -1);

  /* The oldest of a full table makes room. */
  for (int i = 0; i <= VT_TLS_SESSION_SLOTS; i++) {
    br_ssl_session_parameters s = session(static_cast<unsigned char>(10 + i));
    vt_tls_session_keep("many.example", 1000 + i, t.d, &s, &TRUSTED);
  }
  EXPECT_EQ(kept("many.example", 1000, t), -1);
  for (int i = 1; i <= VT_TLS_SESSION_SLOTS; i++) EXPECT_EQ(kept("many.example", 1000 + i, t), 10 + i);
}

TEST(TlsSession, SessionsThatCannotBeResumedAreNotKept) {
  Digest t = digest_now();
  br_ssl_session_parameters no_id = session(3);
  // A session with an empty ID cannot be offered again, so it is not kept.
  no_id.session_id_len = 0;
  vt_tls_session_keep("c.example", 443, t.d, &no_id, &TRUSTED);
  EXPECT_EQ(kept("c.example", 443, t), -1);
  std::string long_host(300, 'h');
  br_ssl_session_parameters s = session(4);
  // A 300-character host is not kept.
  vt_tls_session_keep(long_host.c_str(), 443, t.d, &s, &TRUSTED);
  EXPECT_EQ(kept(long_host.c_str(), 443, t), -1);
}

TEST(TlsSession, ResumedOnlyWhenTheServerTookTheOfferedId) {
  br_ssl_session_parameters offered = session(5), now = session(5), fresh = session(6), none = session(5);
  none.session_id_len = 0;
  EXPECT_TRUE(vt_tls_session_resumed(&offered, &now));
  EXPECT_FALSE(vt_tls_session_resumed(&offered, &fresh));
  // Equal but empty IDs do not count as resumed.
  EXPECT_FALSE(vt_tls_session_resumed(&none, &none));
  // The same bytes with a length of 16 instead of 32 do not match.
  now.session_id_len = 16;
  EXPECT_FALSE(vt_tls_session_resumed(&offered, &now));
}

/* Every trust setting, and nothing else, changes the digest; an unset
 * variable differs from an empty one. */
TEST(TlsSession, TrustDigestFollowsEveryTrustSetting) {
  const char *vars[] = {"VT_CA_BUNDLE", "VT_TLS_PIN", "VT_TLS_INSECURE"};
  for (const char *v : vars) unsetenv(v);
  vt_http_set_pins(nullptr, 0);
  Digest base = digest_now();
  EXPECT_TRUE(same(base, digest_now()));
  // VT_VERBOSE is not a trust setting and must leave the digest unchanged.
  setenv("VT_VERBOSE", "1", 1);
  EXPECT_TRUE(same(base, digest_now()));
  unsetenv("VT_VERBOSE");
  for (const char *v : vars) {
    SCOPED_TRACE(v);
    setenv(v, "", 1);
    Digest empty = digest_now();
    setenv(v, "1", 1);
    Digest one = digest_now();
    unsetenv(v);
#ifndef _WIN32
    /* (The Windows C runtime cannot hold an empty variable: "" unsets it.) */
    EXPECT_FALSE(same(base, empty));
    EXPECT_FALSE(same(empty, one));
#endif
    EXPECT_FALSE(same(base, one));
    EXPECT_TRUE(same(base, digest_now()));
  }
  // pins_c joins to the same text as pins_a ("aabb"), so the digest has to separate the pins
  // rather than just concatenating them.
  const char *pins_a[] = {"aa", "bb"}, *pins_b[] = {"aa", "bc"}, *pins_c[] = {"aab", "b"};
  vt_http_set_pins(pins_a, 2);
  Digest a = digest_now();
  vt_http_set_pins(pins_b, 2);
  Digest b = digest_now();
  vt_http_set_pins(pins_c, 2);
  Digest c = digest_now();
  // The same list cut to its first pin must also differ.
  vt_http_set_pins(pins_a, 1);
  Digest a1 = digest_now();
  vt_http_set_pins(nullptr, 0);
  EXPECT_FALSE(same(a, base));
  EXPECT_FALSE(same(a, b));
  EXPECT_FALSE(same(a, c));
  EXPECT_FALSE(same(a, a1));
  EXPECT_TRUE(same(base, digest_now()));
}

} // namespace
