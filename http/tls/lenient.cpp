/* The lenient X.509 engine of VT_TLS_INSECURE=1; see trust.h. */
#include <cstdio>
#include <cstdlib>

#include "http/tls/tls_engines.h"
#include "http/trust/trust.h"
#include "platform/env.h"

// Turns the vtable pointer the engine passes back into the whole lenient context; this holds only
// while `vtable` is the first field of vt_x509_lenient, so the two share an address.
static vt_x509_lenient *lenient_of(const br_x509_class *const *ctx) {
  return reinterpret_cast<vt_x509_lenient *>(const_cast<const br_x509_class **>(ctx));
}

// The wrapped minimal validator, addressed the way its own vtable methods expect their context.
static const br_x509_class **inner_of(vt_x509_lenient *lc) {
  return &lc->inner.vtable;
}

const br_x509_class vt_x509_lenient_vtable = {
    sizeof(vt_x509_lenient), vt_len_start_chain, vt_len_start_cert, vt_len_append,
    vt_len_end_cert,         vt_len_end_chain,   vt_len_get_pkey,
};

void vt_x509_lenient_init(vt_x509_lenient *ctx, const br_x509_trust_anchor *anchors, size_t count) {
  ctx->vtable = &vt_x509_lenient_vtable;
  vt_x509_validator_init(&ctx->inner, anchors, count);
  ctx->err = 0;
  br_x509_decoder_init(&ctx->ee, nullptr, nullptr);
  ctx->certs = 0;
}

// Clears the inner verdict and the certificate count so that each chain is judged from scratch,
// then lets the inner validator start its own chain.
void vt_len_start_chain(const br_x509_class **ctx, const char *server_name) {
  vt_x509_lenient *lc = lenient_of(ctx);
  if (plat_getenv("VT_DEBUG") != nullptr) fputs("vt_http_tls: [lenient] start_chain\n", stderr);
  lc->inner.err = 0;
  lc->certs = 0;
  lc->inner.vtable->start_chain(inner_of(lc), server_name);
}

void vt_len_start_cert(const br_x509_class **ctx, uint32_t length) {
  vt_x509_lenient *lc = lenient_of(ctx);
  // `certs` counts finished certificates, so it is 0 exactly while the first one, the server's
  // own, is read; only that one goes through the separate decoder.
  if (lc->certs == 0) br_x509_decoder_init(&lc->ee, nullptr, nullptr);
  lc->inner.vtable->start_cert(inner_of(lc), length);
}

void vt_len_append(const br_x509_class **ctx, const unsigned char *buf, size_t len) {
  vt_x509_lenient *lc = lenient_of(ctx);
  if (lc->certs == 0) br_x509_decoder_push(&lc->ee, buf, len);
  lc->inner.vtable->append(inner_of(lc), buf, len);
}

void vt_len_end_cert(const br_x509_class **ctx) {
  vt_x509_lenient *lc = lenient_of(ctx);
  lc->certs++;
  lc->inner.vtable->end_cert(inner_of(lc));
}

unsigned vt_len_end_chain(const br_x509_class **ctx) {
  vt_x509_lenient *lc = lenient_of(ctx);
  // The inner validator's real code stays in `err`; the handshake reads `err == 0` as "certificate
  // trusted".
  unsigned code = lc->inner.vtable->end_chain(inner_of(lc));
  lc->err = static_cast<int>(code);
  /* The minimal validator hands out the server key only from a chain it
   * judged good; marking the chain good lets the handshake go on with the
   * key the server really presented. */
  if (code >= BR_ERR_X509_OK && code <= BR_ERR_X509_NOT_TRUSTED) lc->inner.err = BR_ERR_X509_OK;
  if (plat_getenv("VT_VERBOSE") != nullptr || plat_getenv("VT_DEBUG") != nullptr)
    fprintf(stderr,
            "vt_http_tls: VT_TLS_INSECURE=1 ignoring certificate error (%d) -- debugging only\n",
            lc->err);
  // Returning 0 tells the engine the chain is accepted, whatever the inner validator found.
  return 0;
}

const br_x509_pkey *vt_len_get_pkey(const br_x509_class *const *ctx, unsigned *usages) {
  vt_x509_lenient *lc = lenient_of(ctx);
  // When the inner validator objected, the key comes from the decoder that read the first
  // certificate.
  if (lc->err != 0) {
    const br_x509_pkey *pk = br_x509_decoder_get_pkey(&lc->ee);
    if (pk != nullptr) {
      /* Key usage is one more certificate property this mode forgives. */
      if (usages != nullptr) *usages = BR_KEYTYPE_KEYX | BR_KEYTYPE_SIGN;
      return pk;
    }
  }
  // Reached when the chain was judged good or the decoder yielded no key.
  return lc->inner.vtable->get_pkey(inner_of(lc), usages);
}
