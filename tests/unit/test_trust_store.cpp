#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "http/trust/trust.h"
#include "trust_fixtures.h"

namespace {

int add_text(const std::string &s) { return vt_http_add_ca_pem(s.data(), s.size()); }

const std::string BEGIN = "-----BEGIN CERTIFICATE-----\n";
const std::string END = "-----END CERTIFICATE-----\n";

} // namespace

TEST(TrustSink, KeepsTextTerminatedAndDropsChunksPastTheLimit) {
  vt_sink s = {};
  vt_sink_append(&s, "ab", 2);
  vt_sink_append(&s, "", 0);
  ASSERT_EQ(s.len, 2u);
  EXPECT_STREQ(reinterpret_cast<char *>(s.data), "ab");
  std::string big(VT_SINK_MAX - 3, 'x');
  vt_sink_append(&s, big.data(), big.size());
  EXPECT_EQ(s.len, VT_SINK_MAX - 1);
  vt_sink_append(&s, "yz", 2); /* would pass the limit: dropped whole */
  EXPECT_EQ(s.len, VT_SINK_MAX - 1);
  vt_sink_append(&s, "y", 1);
  EXPECT_EQ(s.len, static_cast<size_t>(VT_SINK_MAX));
  EXPECT_EQ(s.data[s.len - 1], 'y');
  EXPECT_EQ(s.data[s.len], 0);
  vt_sink_free(&s);
  EXPECT_EQ(s.data, nullptr);
  EXPECT_EQ(s.len, 0u);
}

TEST(TrustBundle, IsCertificateBlocksOnlyWithLfLineEnds) {
  std::string all(VT_CA_BUNDLE_PEM);
  EXPECT_EQ(all.size(), VT_CA_BUNDLE_PEM_LEN);
  ASSERT_GT(VT_CA_BUNDLE_CERTS, 100u);
  EXPECT_EQ(all.back(), '\n');
  EXPECT_EQ(all.find('\r'), std::string::npos);
  size_t begins = 0, ends = 0, pos = 0;
  bool inside = false;
  while (pos < all.size()) {
    size_t eol = all.find('\n', pos);
    std::string line = all.substr(pos, eol - pos);
    pos = eol + 1;
    if (line + "\n" == BEGIN) {
      EXPECT_FALSE(inside);
      inside = true;
      begins++;
    } else if (line + "\n" == END) {
      EXPECT_TRUE(inside);
      inside = false;
      ends++;
    } else {
      ASSERT_TRUE(inside) << "text outside a certificate block: " << line;
      EXPECT_EQ(line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                std::string::npos)
          << line;
    }
  }
  EXPECT_EQ(begins, VT_CA_BUNDLE_CERTS);
  EXPECT_EQ(ends, VT_CA_BUNDLE_CERTS);
}

/* The same text with CR LF line ends, which the decoder reads alike but
 * which never matches an embedded block byte for byte. */
static std::string crlf(const std::string &text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

static bool same_anchor(const br_x509_trust_anchor &a, const br_x509_trust_anchor &b) {
  if (a.flags != b.flags || a.dn.len != b.dn.len || memcmp(a.dn.data, b.dn.data, a.dn.len) != 0 ||
      a.pkey.key_type != b.pkey.key_type)
    return false;
  if (a.pkey.key_type == BR_KEYTYPE_RSA) {
    const br_rsa_public_key &x = a.pkey.key.rsa, &y = b.pkey.key.rsa;
    return x.nlen == y.nlen && memcmp(x.n, y.n, x.nlen) == 0 && x.elen == y.elen &&
           memcmp(x.e, y.e, x.elen) == 0;
  }
  const br_ec_public_key &x = a.pkey.key.ec, &y = b.pkey.key.ec;
  return x.curve == y.curve && x.qlen == y.qlen && memcmp(x.q, y.q, x.qlen) == 0;
}

/* The build-time decoded anchors must be exactly what decoding the PEM text
 * at run time gives. */
TEST(TrustBundle, BuiltinAnchorsEqualTheDecodedPem) {
  IN_FRESH_PROCESS({
    std::string slow = crlf(std::string(VT_CA_BUNDLE_PEM, VT_CA_BUNDLE_PEM_LEN));
    CHILD_CHECK(vt_add_pem_mem(slow.data(), slow.size()) == static_cast<int>(VT_CA_BUNDLE_CERTS));
    CHILD_CHECK(vt_add_builtin_anchors() == static_cast<int>(VT_CA_BUNDLE_CERTS));
    CHILD_CHECK(g_anchor_count == 2 * VT_CA_BUNDLE_CERTS);
    for (size_t i = 0; i < VT_CA_BUNDLE_CERTS; i++) {
      const vt_anchor_slot &s = g_anchors[VT_CA_BUNDLE_CERTS + i];
      CHILD_CHECK(same_anchor(g_anchors[i].ta, s.ta));
      CHILD_CHECK(s.ta.flags == BR_X509_TA_CA);
      CHILD_CHECK(s.ta.dn.data == s.dn);
      CHILD_CHECK((s.ta.pkey.key_type == BR_KEYTYPE_RSA ? s.ta.pkey.key.rsa.n : s.ta.pkey.key.ec.q) ==
                  s.key1);
    }
  });
}

/* Blocks that repeat an embedded root take their anchor from the build-time
 * decoding; whatever the text, the outcome must be the decoder's. */
TEST(TrustAddPem, KnownBlocksGiveWhatDecodingGives) {
  const std::string b0 = bundle_block(0), b1 = bundle_block(1), b2 = bundle_block(2);
  const std::string bad = BEGIN + "MIIB$$$$\n" + END;
  struct Case {
    const char *name;
    std::string text;
    int result;
  } cases[] = {
      {"bundle blocks", b0 + b1 + b2, 3},
      {"junk around them", "junk\n" + b0 + "\nmore\n" + b1 + "tail", 2},
      {"one block glued to text", "junk" + b0 + b1, 1},
      {"unfinished object before blocks is skipped", BEGIN + "MIIB\n" + b0 + b1, 2},
      {"a block that does not decode is skipped", b0 + bad + b1, 2},
      {"the same block twice", b0 + b0, 2},
      {"BEGIN lines before a block", BEGIN + BEGIN + b0, 1},
  };
  for (const Case &c : cases) {
    size_t before = g_anchor_count;
    int fast = vt_add_pem_mem(c.text.data(), c.text.size());
    size_t mid = g_anchor_count;
    std::string slow_text = crlf(c.text);
    int slow = vt_add_pem_mem(slow_text.data(), slow_text.size());
    EXPECT_EQ(fast, slow) << c.name;
    EXPECT_EQ(fast, c.result) << c.name;
    ASSERT_EQ(mid - before, g_anchor_count - mid) << c.name;
    for (size_t i = 0; i < mid - before; i++)
      EXPECT_TRUE(same_anchor(g_anchors[before + i].ta, g_anchors[mid + i].ta)) << c.name;
  }
}

/* The base64 of a block laid out again in lines of `width` characters. */
static std::string rewrap(const std::string &block, size_t width) {
  std::string flat;
  for (size_t i = BEGIN.size(); i < block.size() - END.size(); i++)
    if (block[i] != '\n') flat += block[i];
  std::string out = BEGIN;
  for (size_t i = 0; i < flat.size(); i += width) out += flat.substr(i, width) + "\n";
  return out + END;
}

/* The first bundle block whose base64 ends in `pad` padding characters. */
static std::string block_with_padding(size_t pad) {
  for (size_t i = 0; i < VT_CA_BUNDLE_CERTS; i++) {
    std::string b = bundle_block(i);
    size_t tail = b.size() - END.size() - 2;
    size_t got = 0;
    while (b[tail - got] == '=') got++;
    if (got == pad) return b;
  }
  return "";
}

/* Certificate blocks that are not the embedded ones but are written plainly
 * are decoded without the PEM decoder; whatever their shape, the outcome
 * must be the decoder's (CRLF line ends always take the decoder). */
TEST(TrustAddPem, PlainBlocksGiveWhatDecodingGives) {
  const std::string b0 = bundle_block(0), b1 = bundle_block(1);
  std::string one_pad = block_with_padding(1), two_pad = block_with_padding(2), no_pad = block_with_padding(0);
  ASSERT_FALSE(one_pad.empty() || two_pad.empty() || no_pad.empty());
  auto swap_before_pad = [](std::string b, char digit) {
    size_t eq = b.find('=');
    b[eq - 1] = digit;
    return b;
  };
  auto blank_line = [](std::string b) { return b.insert(BEGIN.size() + 64 + 1, "\n"); };
  auto mid_pad = [](std::string b) {
    b[BEGIN.size() + 10] = '=';
    return b;
  };
  struct Case {
    const char *name;
    std::string text;
    int result;
  } cases[] = {
      {"lines of 76", rewrap(b0, 76) + rewrap(b1, 76), 2},
      {"one long line", rewrap(b0, 100000), 1},
      {"lines of 4", rewrap(b1, 4), 1},
      {"one padding character", rewrap(one_pad, 68), 1},
      {"two padding characters", rewrap(two_pad, 68), 1},
      {"no padding", rewrap(no_pad, 68), 1},
      {"groups of four across line ends", rewrap(no_pad, 70), -1},
      {"filler bits set before the padding", swap_before_pad(rewrap(two_pad, 68), '/'), -2},
      {"blank line inside", blank_line(rewrap(b0, 64)), -2},
      {"padding in the middle", mid_pad(rewrap(b0, 64)), -2},
      {"between embedded blocks", b0 + rewrap(b1, 76) + bundle_block(2), 3},
  };
  for (const Case &c : cases) {
    size_t before = g_anchor_count;
    int fast = add_text(c.text);
    size_t mid = g_anchor_count;
    int slow = add_text(crlf(c.text));
    EXPECT_EQ(fast, slow) << c.name;
    if (c.result != -2) {
      EXPECT_EQ(fast, c.result) << c.name;
    }
    ASSERT_EQ(mid - before, g_anchor_count - mid) << c.name;
    for (size_t i = 0; i < mid - before; i++)
      EXPECT_TRUE(same_anchor(g_anchors[before + i].ta, g_anchors[mid + i].ta)) << c.name;
  }
}

TEST(TrustAddPem, CountsTheCertificatesItAdds) {
  const std::string one = bundle_block(0), two = bundle_block(1), three = bundle_block(2);
  std::string crlf;
  for (char c : two) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string no_final_eol = three.substr(0, three.size() - 1);
  std::string other = "-----BEGIN PRIVATE KEY-----\n" + base64_lines(48, 0x5a) + "-----END PRIVATE KEY-----\n";
  std::string oversized = BEGIN + base64_lines(VT_PEM_OBJ_MAX + 1, 0x30) + END;
  std::string at_limit_junk = BEGIN + base64_lines(VT_PEM_OBJ_MAX, 0x30) + END;
  std::string bad_syntax = BEGIN + "MIIB$$$$\n" + END;
  std::string truncated = BEGIN + base64_lines(40, 0x30) + END;

  struct Case {
    const char *name;
    std::string text;
    int result;
  } cases[] = {
      {"empty text", "", -1},
      {"no PEM block", "hello, this is no certificate\n", -1},
      {"one certificate", one, 1},
      {"two certificates", one + two, 2},
      {"junk around and between", "junk\n" + one + "more junk\n\n" + two + "trailing", 2},
      {"CRLF line ends", crlf, 1},
      {"no line end after the last block", one + no_final_eol, 2},
      {"object that is not a certificate", other, -1},
      {"not a certificate, then one", other + one, 1},
      {"DER over 8192 bytes", oversized + one, 1},
      {"8192 bytes of non-certificate DER", at_limit_junk, -1},
      {"DER that is no complete certificate", truncated, -1},
      {"a block that does not decode is skipped", one + bad_syntax + two, 2},
      {"bad blocks first and last", bad_syntax + one + bad_syntax + bad_syntax + two + bad_syntax, 2},
  };
  for (const Case &c : cases) {
    size_t before = g_anchor_count;
    EXPECT_EQ(add_text(c.text), c.result) << c.name;
    EXPECT_EQ(g_anchor_count - before, static_cast<size_t>(c.result > 0 ? c.result : 0)) << c.name;
  }
  EXPECT_EQ(vt_http_add_ca_pem(nullptr, 10), -1);
  EXPECT_EQ(vt_http_add_ca_pem(one.data(), 0), -1);
  EXPECT_EQ(vt_add_pem_mem(nullptr, 0), -1);
}

/* The build time decides each embedded root's CA flag as the run time
 * decides it for a bundle's certificate: from its basic constraints. */
TEST(TrustBundle, BuiltinCaFlagIsTheCertificatesOwn) {
  for (size_t i = 0; i < VT_CA_BUNDLE_CERTS; i++) {
    std::vector<unsigned char> der = pem_der(bundle_block(i));
    std::vector<unsigned char> dn;
    br_x509_decoder_context dc;
    br_x509_decoder_init(&dc, collect, &dn);
    br_x509_decoder_push(&dc, der.data(), der.size());
    ASSERT_NE(br_x509_decoder_get_pkey(&dc), nullptr) << i;
    EXPECT_EQ(VT_CA_BUILTIN[i].flags, br_x509_decoder_isCA(&dc) ? BR_X509_TA_CA : 0u) << i;
    br_x509_trust_anchor ta;
    vt_builtin_anchor(i, &ta);
    EXPECT_EQ(ta.flags, VT_CA_BUILTIN[i].flags) << i;
  }
}

TEST(TrustAddPem, FillsTheSlotFromTheCertificate) {
  long i = builtin_with(BR_KEYTYPE_EC, 97);
  ASSERT_GE(i, 0);
  size_t before = g_anchor_count;
  ASSERT_EQ(add_text(bundle_block(static_cast<size_t>(i))), 1);
  const vt_anchor_slot &s = g_anchors[before];
  const vt_ca_builtin &b = VT_CA_BUILTIN[i];
  EXPECT_EQ(s.ta.flags, static_cast<unsigned>(BR_X509_TA_CA));
  EXPECT_EQ(s.ta.dn.data, s.dn);
  ASSERT_EQ(s.ta.dn.len, b.dn_len);
  EXPECT_EQ(memcmp(s.dn, VT_CA_BUILTIN_BYTES + b.dn_off, b.dn_len), 0);
  EXPECT_EQ(s.ta.pkey.key_type, BR_KEYTYPE_EC);
  EXPECT_EQ(s.ta.pkey.key.ec.curve, BR_EC_secp384r1);
  EXPECT_EQ(s.ta.pkey.key.ec.q, s.key1);
  EXPECT_EQ(s.ta.pkey.key.ec.qlen, 97u);
  EXPECT_EQ(s.key2, nullptr);
}

TEST(TrustAddPem, AnchorsAddedEarlyComeBeforeTheEmbeddedOnes) {
  IN_FRESH_PROCESS({
    setenv("VT_CA_BUNDLE", "/nonexistent/bundle.pem", 1);
    std::string two = bundle_block(5) + bundle_block(6);
    CHILD_CHECK(vt_http_add_ca_pem(two.data(), two.size()) == 2);
    CHILD_CHECK(!g_env_ca_loaded);
    vt_load_env_ca();
    CHILD_CHECK(g_anchor_count == 2 + VT_CA_BUNDLE_CERTS);
    CHILD_CHECK(g_anchors[0].ta.dn.len == VT_CA_BUILTIN[5].dn_len);
    CHILD_CHECK(memcmp(g_anchors[2].dn, VT_CA_BUILTIN_BYTES + VT_CA_BUILTIN[0].dn_off,
                       VT_CA_BUILTIN[0].dn_len) == 0);
  });
}

TEST(TrustAddPem, TableHoldsAtMost640Anchors) {
  IN_FRESH_PROCESS({
    for (int i = 0; i < 5; i++) vt_add_builtin_anchors();
    CHILD_CHECK(g_anchor_count == VT_MAX_ANCHORS);
    std::string one = bundle_block(0);
    CHILD_CHECK(vt_http_add_ca_pem(one.data(), one.size()) == -1);
    CHILD_CHECK(vt_add_builtin_anchors() == -1);
    CHILD_CHECK(vt_add_insecure_anchor() == -1);
    CHILD_CHECK(g_insecure_anchor_idx == -1);
    CHILD_CHECK(g_anchor_count == VT_MAX_ANCHORS);
  });
}

TEST(TrustPlaceholder, IsAddedOnceAfterTheOneTimeLoad) {
  IN_FRESH_PROCESS({
    setenv("VT_CA_BUNDLE", "/nonexistent/bundle.pem", 1);
    int idx = vt_add_insecure_anchor();
    CHILD_CHECK(g_env_ca_loaded == 1);
    CHILD_CHECK(idx == static_cast<int>(VT_CA_BUNDLE_CERTS));
    CHILD_CHECK(g_insecure_anchor_idx == idx);
    CHILD_CHECK(g_anchor_count == VT_CA_BUNDLE_CERTS + 1);
    const br_x509_trust_anchor &ta = g_anchors[idx].ta;
    static const unsigned char dn[] = {0x30, 0x0F, 0x31, 0x0D, 0x30, 0x0B, 0x06, 0x03, 0x55,
                                       0x04, 0x03, 0x0C, 0x04, 'v',  't',  'd',  'e'};
    static const unsigned char n[] = {0xC0, 0xDE, 0x01}, e[] = {0x01, 0x00, 0x01};
    CHILD_CHECK(ta.dn.len == sizeof dn && memcmp(ta.dn.data, dn, sizeof dn) == 0);
    CHILD_CHECK(ta.flags == 0);
    CHILD_CHECK(ta.pkey.key_type == BR_KEYTYPE_RSA);
    CHILD_CHECK(ta.pkey.key.rsa.nlen == 3 && memcmp(ta.pkey.key.rsa.n, n, 3) == 0);
    CHILD_CHECK(ta.pkey.key.rsa.elen == 3 && memcmp(ta.pkey.key.rsa.e, e, 3) == 0);
    CHILD_CHECK(vt_add_insecure_anchor() == idx);
    CHILD_CHECK(g_anchor_count == VT_CA_BUNDLE_CERTS + 1);
  });
}
