/* Engine choice for the TLS client and the validator; see tls_engines.h. */
#include "http/tls/tls_engines.h"

/* The "i62" RSA code uses 64x64->128 multiplications and costs about two
 * thirds of "i31" for a 2048-bit public operation; the library hands out
 * null where the compiler lacks such multiplications. */
static br_rsa_public rsa_public(void) {
  br_rsa_public f = br_rsa_i62_public_get();
  return f != nullptr ? f : &br_rsa_i31_public;
}

static br_rsa_pkcs1_vrfy rsa_verify(void) {
  br_rsa_pkcs1_vrfy f = br_rsa_i62_pkcs1_vrfy_get();
  return f != nullptr ? f : &br_rsa_i31_pkcs1_vrfy;
}

/* The 31-bit curve code is this library's fastest for P-256 and Curve25519
 * alike (its 15-bit and generic "i31" code take two to three times as
 * long); other curves fall through to the generic code inside it. */
static const br_ec_impl *curves(void) { return &br_ec_all_m31; }

void vt_tls_client_init(br_ssl_client_context *cc, br_x509_minimal_context *xc,
                        const br_x509_trust_anchor *anchors, size_t count) {
  br_ssl_client_init_full(cc, xc, anchors, count);
  br_ssl_client_set_rsapub(cc, rsa_public());
  br_ssl_engine_set_rsavrfy(&cc->eng, rsa_verify());
  br_ssl_engine_set_ec(&cc->eng, curves());
  br_ssl_engine_set_ecdsa(&cc->eng, &br_ecdsa_i31_vrfy_asn1);
  br_x509_minimal_set_rsa(xc, rsa_verify());
  br_x509_minimal_set_ecdsa(xc, curves(), &br_ecdsa_i31_vrfy_asn1);
}

void vt_x509_validator_init(br_x509_minimal_context *xc, const br_x509_trust_anchor *anchors, size_t count) {
  br_x509_minimal_init_full(xc, anchors, count);
  br_x509_minimal_set_rsa(xc, rsa_verify());
  br_x509_minimal_set_ecdsa(xc, curves(), &br_ecdsa_i31_vrfy_asn1);
}
