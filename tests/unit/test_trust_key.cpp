/*
 * Tests the trust helpers: SHA-256 in hex, and the key serialisation that pins are hashed from. An
 * RSA key is serialised as byte 1, the modulus and then the exponent; an EC key as byte 2, the
 * curve id and then the point. Keys that would not fit VT_SPKI_MAX give 0. `builtin_key` rebuilds
 * BearSSL keys from the embedded root table, whose entries hold offsets into a single shared byte
 * array.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "http/trust/trust.h"
#include "trust_fixtures.h"

namespace {

std::string sha_hex(const std::string &s) {
  char out[VT_PIN_HEX_LEN + 1];
  // Filling with 'Z' means a missing terminator shows as a too-long result, because strnlen then
  // stops at the buffer size.
  memset(out, 'Z', sizeof out);
  vt_sha256_hex(s.data(), s.size(), out);
  return std::string(out, strnlen(out, sizeof out));
}

br_x509_pkey builtin_key(long i) {
  const vt_ca_builtin &b = VT_CA_BUILTIN[i];
  br_x509_pkey pk = {};
  pk.key_type = static_cast<unsigned char>(b.key_type);
  // The key structs take non-const pointers; the bytes are only read here.
  auto *k1 = const_cast<unsigned char *>(VT_CA_BUILTIN_BYTES + b.key1_off);
  auto *k2 = const_cast<unsigned char *>(VT_CA_BUILTIN_BYTES + b.key2_off);
  if (b.key_type == BR_KEYTYPE_RSA) {
    pk.key.rsa = {k1, b.key1_len, k2, b.key2_len};
  } else {
    pk.key.ec = {b.curve, k1, b.key1_len};
  }
  return pk;
}

} // namespace

// Covers empty input, a short one, a 56-byte one whose padding needs a second block, and a million
// bytes.
TEST(TrustSha256Hex, KnownVectors) {
  struct Case {
    std::string in;
    const char *hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(sha_hex(c.in), c.hex) << c.in.substr(0, 20);
  }
}

TEST(TrustKeySpki, Rsa2048WithExponent65537Is260Bytes) {
  long i = builtin_with(BR_KEYTYPE_RSA, 256);
  ASSERT_GE(i, 0);
  br_x509_pkey pk = builtin_key(i);
  ASSERT_EQ(pk.key.rsa.elen, 3u);
  unsigned char out[VT_SPKI_MAX];
  // 260 = 1 type byte + 256 modulus bytes + 3 exponent bytes.
  ASSERT_EQ(vt_key_spki(&pk, out), 260u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(memcmp(out + 1, pk.key.rsa.n, 256), 0);
  EXPECT_EQ(memcmp(out + 257, "\x01\x00\x01", 3), 0);
}

TEST(TrustKeySpki, EcKeyIsTypeCurveAndPoint) {
  long i = builtin_with(BR_KEYTYPE_EC, 97);
  ASSERT_GE(i, 0);
  br_x509_pkey pk = builtin_key(i);
  unsigned char out[VT_SPKI_MAX];
  // 99 = 1 type byte + 1 curve byte + 97 point bytes.
  ASSERT_EQ(vt_key_spki(&pk, out), 99u);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], BR_EC_secp384r1);
  EXPECT_EQ(memcmp(out + 2, pk.key.ec.q, 97), 0);
}

TEST(TrustKeySpki, RefusesWhatDoesNotFit) {
  static unsigned char big[VT_SPKI_MAX];
  unsigned char out[VT_SPKI_MAX];
  br_x509_pkey rsa = {};
  rsa.key_type = BR_KEYTYPE_RSA;
  rsa.key.rsa = {big, VT_SPKI_MAX - 4, big, 3};
  // RSA: 1 + (MAX - 4) + 3 equals VT_SPKI_MAX exactly and is accepted; one more modulus byte is
  // refused.
  EXPECT_EQ(vt_key_spki(&rsa, out), static_cast<size_t>(VT_SPKI_MAX));
  rsa.key.rsa.nlen = VT_SPKI_MAX - 3;
  EXPECT_EQ(vt_key_spki(&rsa, out), 0u);
  rsa.key.rsa = {big, VT_SPKI_MAX, big, 0};
  // A full-size modulus with an empty exponent still overflows by the type byte.
  EXPECT_EQ(vt_key_spki(&rsa, out), 0u);

  br_x509_pkey ec = {};
  ec.key_type = BR_KEYTYPE_EC;
  ec.key.ec = {BR_EC_secp256r1, big, VT_SPKI_MAX - 3};
  // EC: a point of MAX - 3 gives MAX - 1 bytes; a point of MAX - 2 is refused.
  EXPECT_EQ(vt_key_spki(&ec, out), static_cast<size_t>(VT_SPKI_MAX - 1));
  ec.key.ec.qlen = VT_SPKI_MAX - 2;
  EXPECT_EQ(vt_key_spki(&ec, out), 0u);

  br_x509_pkey other = {};
  other.key_type = 3;
  // An unknown key type and a null key both give 0.
  EXPECT_EQ(vt_key_spki(&other, out), 0u);
  EXPECT_EQ(vt_key_spki(nullptr, out), 0u);
}

TEST(TrustKeySpki, PinIsTheHashOfTheSerialisation) {
  long i = builtin_with(BR_KEYTYPE_RSA, 512);
  ASSERT_GE(i, 0);
  br_x509_pkey pk = builtin_key(i);
  size_t n = vt_key_spki(&pk, spki);
  // For a 512-byte modulus the length is 1 + 512 + the exponent length.
  ASSERT_EQ(n, 1 + 512 + pk.key.rsa.elen);
  char pin[VT_PIN_HEX_LEN + 1];
  vt_sha256_hex(spki, n, pin);
  std::string ser(1, '\x01');
  ser.append(reinterpret_cast<const char *>(pk.key.rsa.n), 512);
  ser.append(reinterpret_cast<const char *>(pk.key.rsa.e), pk.key.rsa.elen);
  EXPECT_EQ(std::string(pin), sha_hex(ser));
}
