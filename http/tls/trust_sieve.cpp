/* The anchor-picking validator; see trust_sieve.h. */
#include <cstring>

#include "http/tls/tls_engines.h"
#include "http/tls/trust_sieve.h"

// Turns the class pointer back into the whole context. This works because `vtable` is the first
// member of `vt_x509_sieve`, so its address is the address of the struct.
static vt_x509_sieve *sieve_of(const br_x509_class *const *ctx) {
  return reinterpret_cast<vt_x509_sieve *>(const_cast<const br_x509_class **>(ctx));
}

// The inner validator is called through the address of its own `vtable` field, which is the
// context pointer the library's class operations expect.
static const br_x509_class **inner_of(vt_x509_sieve *s) { return &s->inner.vtable; }

namespace {

/* One DER element: tag byte, header length, content length. Only
 * single-byte tags and minimal length forms are taken: the names must come
 * out exactly as the validator reads them. */
struct element {
  unsigned tag;
  size_t head, len;
};

// Rejects multi-byte tags (low five bits all set), long length forms with zero or more than three
// length bytes or a leading zero byte, and long forms for lengths under 128. Example: 30 82 01 2C
// gives n = 2, len = 0x012C = 300, head = 4. It succeeds only if those 300 bytes fit in what is
// left after the header.
bool read_element(const unsigned char *p, size_t left, element *e) {
  if (left < 2 || (p[0] & 0x1F) == 0x1F) return false;
  e->tag = p[0];
  size_t first = p[1];
  if (first < 0x80) {
    e->head = 2;
    e->len = first;
  } else {
    size_t n = first & 0x7F;
    if (n == 0 || n > 3 || left < 2 + n || p[2] == 0) return false;
    size_t len = 0;
    for (size_t i = 0; i < n; i++) len = len << 8 | p[2 + i];
    if (len < 0x80) return false;
    e->head = 2 + n;
    e->len = len;
  }
  return e->len <= left - e->head;
}

// Big-endian 32-bit read; put32 below is its inverse. Together they keep the 8-byte record headers
// in `chain`.
uint32_t get32(const unsigned char *p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

void put32(unsigned char *p, uint32_t v) {
  p[0] = (unsigned char)(v >> 24);
  p[1] = (unsigned char)(v >> 16);
  p[2] = (unsigned char)(v >> 8);
  p[3] = (unsigned char)v;
}

const unsigned TAG_SEQUENCE = 0x30, TAG_INTEGER = 0x02, TAG_VERSION = 0xA0;

} // namespace

// The outer certificate SEQUENCE bounds the read of tbsCertificate, and tbsCertificate bounds
// every field after it. Issuer and subject are recorded as whole elements, header included,
// because `pick` compares them byte for byte with the anchors' encoded names.
int vt_cert_names(const unsigned char *der, size_t len, const unsigned char *names[2], size_t name_lens[2]) {
  element cert, tbs, e;
  if (!read_element(der, len, &cert) || cert.tag != TAG_SEQUENCE) return -1;
  const unsigned char *p = der + cert.head;
  if (!read_element(p, cert.len, &tbs) || tbs.tag != TAG_SEQUENCE) return -1;
  p += tbs.head;
  size_t left = tbs.len;
  /* 0 version (optional), 1 serial number, 2 signature algorithm, 3 issuer,
   * 4 validity, 5 subject */
  for (int field = 0; field < 6; field++) {
    if (!read_element(p, left, &e)) return -1;
    if (field == 0) {
      // `p` is not advanced here, so without a version element the same element is read again as
      // field 1, the serial number.
      if (e.tag != TAG_VERSION) continue;
    } else if (e.tag != (field == 1 ? TAG_INTEGER : TAG_SEQUENCE)) {
      return -1;
    }
    size_t whole = e.head + e.len;
    if (field == 3 || field == 5) {
      names[field == 3 ? 0 : 1] = p;
      name_lens[field == 3 ? 0 : 1] = whole;
    }
    p += whole;
    left -= whole;
  }
  return 0;
}

/* Each gathered certificate: its declared length, the bytes that came. */
static const size_t CERT_HEAD = 8;

/* Hands the gathered certificates to the validator, the one still coming
 * without its end. */
static void replay(vt_x509_sieve *s, bool in_cert) {
  const br_x509_class **x = inner_of(s);
  // Starts a fresh chain on the inner validator with the stored server name. Each record's
  // declared length goes to start_cert, and only the bytes actually gathered go to append.
  s->inner.vtable->start_chain(x, s->server_name);
  for (size_t at = 0; at < s->chain_len;) {
    uint32_t declared = get32(s->chain + at), got = get32(s->chain + at + 4);
    s->inner.vtable->start_cert(x, declared);
    if (got > 0) s->inner.vtable->append(x, s->chain + at + CERT_HEAD, got);
    at += CERT_HEAD + got;
    // When `in_cert` is set, the last record stays open: the rest of that certificate's bytes
    // still arrive through `sieve_append`, which forwards them directly.
    if (at < s->chain_len || !in_cert) s->inner.vtable->end_cert(x);
  }
}

/* The chain outgrew the buffer: validate it as it comes, against every
 * anchor. */
static void go_live(vt_x509_sieve *s, bool in_cert) {
  // Picking anchors needs the whole chain, so a chain that overflows is checked against every
  // anchor instead.
  vt_x509_validator_init(&s->inner, s->anchors, s->anchor_count);
  replay(s, in_cert);
  s->live = 1;
}

/* The anchors whose name is one of the chain's names, in store order.
 * Returns their count, or -1 when the chain cannot be read or too many
 * match: then every anchor is used. */
static long pick(vt_x509_sieve *s) {
  // Two names per certificate, so at most 64 certificates can be read. A longer chain makes `pick`
  // return -1 and every anchor is used.
  const unsigned char *names[2 * 64];
  size_t lens[2 * 64];
  size_t n = 0;
  for (size_t at = 0; at < s->chain_len;) {
    uint32_t got = get32(s->chain + at + 4);
    if (n + 2 > sizeof names / sizeof names[0]) return -1;
    if (vt_cert_names(s->chain + at + CERT_HEAD, got, names + n, lens + n) != 0) return -1;
    n += 2;
    at += CERT_HEAD + got;
  }
  long picked = 0;
  // Anchors form the outer loop, so `picked` keeps store order. The `break` picks an anchor once
  // even if it matches several names.
  for (size_t i = 0; i < s->anchor_count; i++) {
    const br_x509_trust_anchor *ta = &s->anchors[i];
    for (size_t k = 0; k < n; k++) {
      if (ta->dn.len != lens[k] || memcmp(ta->dn.data, names[k], lens[k]) != 0) continue;
      // A 17th match gives up on picking.
      if (picked == VT_SIEVE_PICK_MAX) return -1;
      s->picked[picked++] = *ta;
      break;
    }
  }
  return picked;
}

static void sieve_start_chain(const br_x509_class **ctx, const char *server_name) {
  vt_x509_sieve *s = sieve_of(ctx);
  s->server_name = server_name;
  // The inner validator is not reset here. `go_live` or `sieve_end_chain` reinitialises it before
  // replaying the chain.
  s->live = 0;
  s->chain_len = 0;
  s->cert_at = VT_SIEVE_CHAIN_MAX;
}

static void sieve_start_cert(const br_x509_class **ctx, uint32_t length) {
  vt_x509_sieve *s = sieve_of(ctx);
  // A new 8-byte header that no longer fits sends the chain live with every gathered certificate
  // ended. The earlier end_cert calls were held back while buffering.
  if (!s->live && s->chain_len + CERT_HEAD > sizeof s->chain) go_live(s, false);
  if (s->live) {
    s->inner.vtable->start_cert(inner_of(s), length);
    return;
  }
  s->cert_at = s->chain_len;
  // Each record starts with the declared length and a gathered count of 0.
  put32(s->chain + s->chain_len, length);
  put32(s->chain + s->chain_len + 4, 0);
  s->chain_len += CERT_HEAD;
}

static void sieve_append(const br_x509_class **ctx, const unsigned char *buf, size_t len) {
  vt_x509_sieve *s = sieve_of(ctx);
  // Example: with chain_len at 32760, a 16-byte chunk exceeds the 8 bytes left, so the chain goes
  // live with the last certificate still open.
  if (!s->live && len > sizeof s->chain - s->chain_len) go_live(s, true);
  if (s->live) {
    s->inner.vtable->append(inner_of(s), buf, len);
    return;
  }
  memcpy(s->chain + s->chain_len, buf, len);
  s->chain_len += len;
  // Adds the chunk to the gathered count of the current record.
  put32(s->chain + s->cert_at + 4, get32(s->chain + s->cert_at + 4) + (uint32_t)len);
}

static void sieve_end_cert(const br_x509_class **ctx) {
  vt_x509_sieve *s = sieve_of(ctx);
  // While buffering, end_cert is ignored; `replay` issues it instead.
  if (s->live) s->inner.vtable->end_cert(inner_of(s));
}

static unsigned sieve_end_chain(const br_x509_class **ctx) {
  vt_x509_sieve *s = sieve_of(ctx);
  // The chain fit in the buffer: the inner validator is set up with only the picked anchors (or
  // all of them when `pick` fails), and the whole chain is replayed closed. The verdict always
  // comes from the inner validator.
  if (!s->live) {
    long picked = pick(s);
    if (picked < 0) vt_x509_validator_init(&s->inner, s->anchors, s->anchor_count);
    else vt_x509_validator_init(&s->inner, s->picked, (size_t)picked);
    replay(s, false);
  }
  return s->inner.vtable->end_chain(inner_of(s));
}

static const br_x509_pkey *sieve_get_pkey(const br_x509_class *const *ctx, unsigned *usages) {
  vt_x509_sieve *s = sieve_of(ctx);
  return s->inner.vtable->get_pkey(&s->inner.vtable, usages);
}

const br_x509_class vt_x509_sieve_vtable = {
    sizeof(vt_x509_sieve), sieve_start_chain, sieve_start_cert, sieve_append,
    sieve_end_cert,        sieve_end_chain,   sieve_get_pkey,
};

void vt_x509_sieve_init(vt_x509_sieve *ctx, const br_x509_trust_anchor *anchors, size_t count) {
  ctx->vtable = &vt_x509_sieve_vtable;
  ctx->anchors = anchors;
  ctx->anchor_count = count;
  ctx->server_name = nullptr;
  ctx->live = 0;
  ctx->chain_len = 0;
  ctx->cert_at = VT_SIEVE_CHAIN_MAX;
  // The inner validator is ready over every anchor from the start, although each chain sets it up
  // again.
  vt_x509_validator_init(&ctx->inner, anchors, count);
}
