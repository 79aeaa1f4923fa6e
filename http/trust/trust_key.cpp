/* The key serialisation that pins are computed over; see trust.h. */
#include <cstring>

#include "http/trust/trust.h"

unsigned char spki[VT_SPKI_MAX];

// Writes a type byte followed by the raw key parts: RSA as type, modulus, exponent; EC as type,
// curve, point. Returns the byte count, or 0 for a null key, any other key type, or a key too long
// for VT_SPKI_MAX.
size_t vt_key_spki(const br_x509_pkey *pk, unsigned char *out) {
  if (pk == nullptr) return 0;
  if (pk->key_type == BR_KEYTYPE_RSA) {
    const br_rsa_public_key *rsa = &pk->key.rsa;
    // Checking nlen first keeps the subtraction from wrapping; a 256-byte modulus with a 3-byte
    // exponent writes 260 bytes.
    if (rsa->nlen >= VT_SPKI_MAX || rsa->elen > VT_SPKI_MAX - 1 - rsa->nlen) return 0;
    out[0] = BR_KEYTYPE_RSA & 0x0F;
    memcpy(out + 1, rsa->n, rsa->nlen);
    memcpy(out + 1 + rsa->nlen, rsa->e, rsa->elen);
    return 1 + rsa->nlen + rsa->elen;
  }
  if (pk->key_type == BR_KEYTYPE_EC) {
    const br_ec_public_key *ec = &pk->key.ec;
    if (ec->qlen > VT_SPKI_MAX - 3) return 0;
    out[0] = BR_KEYTYPE_EC & 0x0F;
    // Only the low byte of the curve identifier is kept.
    out[1] = static_cast<unsigned char>(ec->curve);
    memcpy(out + 2, ec->q, ec->qlen);
    return 2 + ec->qlen;
  }
  return 0;
}

// Writes 64 lowercase hex digits and a NUL, so `out` needs 65 bytes.
void vt_sha256_hex(const void *data, size_t len, char *out) {
  static const char HEX[] = "0123456789abcdef";
  unsigned char digest[br_sha256_SIZE];
  br_sha256_context sc;
  br_sha256_init(&sc);
  br_sha256_update(&sc, data, len);
  br_sha256_out(&sc, digest);
  for (size_t i = 0; i < sizeof digest; i++) {
    out[2 * i] = HEX[digest[i] >> 4];
    out[2 * i + 1] = HEX[digest[i] & 0x0F];
  }
  out[2 * sizeof digest] = 0;
}
