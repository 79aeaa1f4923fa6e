/*
 * The validator of a normal handshake: the library's minimal X.509
 * validator, handed only the trust anchors that can matter for the chain.
 *
 * The minimal validator looks an issuer up by hashing the name of every
 * anchor it was given, for every certificate of the chain: with the whole
 * store (~150 anchors) that is more work than checking a signature. An
 * anchor can only ever be used when its name equals, byte for byte, the
 * issuer or subject name of a certificate in the chain, so this engine
 * gathers the chain first, picks those anchors, and then runs the validator
 * over the chain with just them: the verdict is the same, the lookup costs
 * next to nothing.
 */
#pragma once
#include <bearssl.h>
#include <cstddef>
#include <cstdint>

/* Most chain bytes gathered before validation. A longer chain is validated
 * as it arrives, against every anchor. */
#define VT_SIEVE_CHAIN_MAX 32768
/* Most anchors picked for one chain; when more match, all are used. */
#define VT_SIEVE_PICK_MAX 16

struct vt_x509_sieve {
  const br_x509_class *vtable;
  br_x509_minimal_context inner; /* the validator that gives the verdict */
  const br_x509_trust_anchor *anchors;
  size_t anchor_count;
  const char *server_name;
  int live;         /* 1 once the chain outgrew the buffer */
  size_t chain_len; /* bytes used in `chain` */
  size_t cert_at;   /* where the length of the current certificate is */
  br_x509_trust_anchor picked[VT_SIEVE_PICK_MAX];
  /* Each certificate as a 4-byte big-endian length and its bytes. */
  unsigned char chain[VT_SIEVE_CHAIN_MAX];
};

extern const br_x509_class vt_x509_sieve_vtable;

/* Sets up `ctx` over `anchors` (`count` entries, kept by the caller for the
 * life of the context). The context holds no heap memory. */
void vt_x509_sieve_init(vt_x509_sieve *ctx, const br_x509_trust_anchor *anchors, size_t count);

/* The issuer and subject names (whole DER elements) of the certificate
 * `der` (`len` bytes) into `names[0]` and `names[1]` with their lengths.
 * 0, or -1 when the certificate is not strict DER up to its subject. */
int vt_cert_names(const unsigned char *der, size_t len, const unsigned char *names[2], size_t name_lens[2]);
