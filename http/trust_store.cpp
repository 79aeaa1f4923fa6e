/* The trust-anchor table and PEM-to-anchor decoding; see trust.h. */
#include <cstdlib>
#include <cstring>

#include "http/trust.h"

vt_anchor_slot g_anchors[VT_MAX_ANCHORS];
size_t g_anchor_count;
int g_insecure_anchor_idx = -1;

static void slot_clear(vt_anchor_slot *slot) {
  free(slot->dn);
  free(slot->key1);
  free(slot->key2);
  memset(slot, 0, sizeof *slot);
}

/* A zero-length key part still gets a buffer, so a filled slot never holds a
 * NULL key pointer. */
static unsigned char *dup_bytes(const unsigned char *src, size_t len) {
  unsigned char *p = static_cast<unsigned char *>(malloc(len ? len : 1));
  if (p != nullptr && len != 0) memcpy(p, src, len);
  return p;
}

/* Fills the next free slot from a decoded key. Takes ownership of `dn` (a
 * heap buffer of `dn_len` bytes) in every case. Returns 0, or -1 when the
 * key type is not supported or memory ran out (nothing is kept then). */
static int slot_fill(unsigned char *dn, size_t dn_len, unsigned flags, const br_x509_pkey *pk) {
  vt_anchor_slot *slot = &g_anchors[g_anchor_count];
  memset(slot, 0, sizeof *slot);
  slot->dn = dn;
  slot->ta.dn.data = dn;
  slot->ta.dn.len = dn_len;
  slot->ta.flags = flags;
  if (pk->key_type == BR_KEYTYPE_RSA) {
    const br_rsa_public_key *rsa = &pk->key.rsa;
    slot->key1 = dup_bytes(rsa->n, rsa->nlen);
    slot->key2 = dup_bytes(rsa->e, rsa->elen);
    if (slot->key1 == nullptr || slot->key2 == nullptr) {
      slot_clear(slot);
      return -1;
    }
    slot->ta.pkey.key_type = BR_KEYTYPE_RSA;
    slot->ta.pkey.key.rsa.n = slot->key1;
    slot->ta.pkey.key.rsa.nlen = rsa->nlen;
    slot->ta.pkey.key.rsa.e = slot->key2;
    slot->ta.pkey.key.rsa.elen = rsa->elen;
  } else if (pk->key_type == BR_KEYTYPE_EC) {
    const br_ec_public_key *ec = &pk->key.ec;
    slot->key1 = dup_bytes(ec->q, ec->qlen);
    if (slot->key1 == nullptr) {
      slot_clear(slot);
      return -1;
    }
    slot->ta.pkey.key_type = BR_KEYTYPE_EC;
    slot->ta.pkey.key.ec.curve = ec->curve;
    slot->ta.pkey.key.ec.q = slot->key1;
    slot->ta.pkey.key.ec.qlen = ec->qlen;
  } else {
    slot_clear(slot);
    return -1;
  }
  g_anchor_count++;
  return 0;
}

/* Turns one decoded PEM object into an anchor. Returns 1 when one was
 * added, 0 when the object was skipped. */
static int add_der(const unsigned char *der, size_t len) {
  if (len < 1 || len > VT_PEM_OBJ_MAX || g_anchor_count >= VT_MAX_ANCHORS) return 0;
  vt_sink dn = {};
  br_x509_decoder_context dc;
  br_x509_decoder_init(&dc, vt_sink_append, &dn);
  br_x509_decoder_push(&dc, der, len);
  const br_x509_pkey *pk = br_x509_decoder_get_pkey(&dc);
  if (pk == nullptr || dn.len == 0) {
    vt_sink_free(&dn);
    return 0;
  }
  return slot_fill(dn.data, dn.len, BR_X509_TA_CA, pk) == 0 ? 1 : 0;
}

/* Pushes `len` bytes into the decoder and handles every event they raise,
 * draining until the decoder has nothing more to say. Returns false after a
 * PEM syntax error, which ends the whole scan. */
static bool pem_feed(br_pem_decoder_context *pc, const char *text, size_t len, int *added) {
  size_t off = 0;
  for (;;) {
    size_t pushed = br_pem_decoder_push(pc, text + off, len - off);
    off += pushed;
    int ev = br_pem_decoder_event(pc);
    if (ev == BR_PEM_BEGIN_OBJ) {
      vt_sink_free(&g_pem_sink);
      br_pem_decoder_setdest(pc, vt_sink_append, &g_pem_sink);
    } else if (ev == BR_PEM_END_OBJ) {
      vt_sink obj = g_pem_sink;
      g_pem_sink = vt_sink{};
      br_pem_decoder_setdest(pc, nullptr, nullptr);
      *added += add_der(obj.data, obj.len);
      vt_sink_free(&obj);
    } else if (ev == BR_PEM_ERROR) {
      return false;
    } else if (off >= len || pushed == 0) {
      return true;
    }
  }
}

int vt_add_pem_mem(const char *text, size_t len) {
  if (text == nullptr) return -1;
  br_pem_decoder_context pc;
  br_pem_decoder_init(&pc);
  int added = 0;
  /* The decoder closes an object only at the line end after its END banner,
   * so text that stops right after the banner would lose its last
   * certificate without this one extra line end. */
  if (pem_feed(&pc, text, len, &added) && (len == 0 || text[len - 1] != '\n'))
    pem_feed(&pc, "\n", 1, &added);
  br_pem_decoder_setdest(&pc, nullptr, nullptr);
  vt_sink_free(&g_pem_sink);
  return added > 0 ? added : -1;
}

int vt_add_builtin_anchors(void) {
  int added = 0;
  for (size_t i = 0; i < VT_CA_BUNDLE_CERTS && g_anchor_count < VT_MAX_ANCHORS; i++) {
    const vt_ca_builtin *b = &VT_CA_BUILTIN[i];
    unsigned char *dn = dup_bytes(VT_CA_BUILTIN_BYTES + b->dn_off, b->dn_len);
    if (dn == nullptr) continue;
    br_x509_pkey pk = {};
    pk.key_type = static_cast<unsigned char>(b->key_type);
    /* slot_fill copies the key parts; the library's key record is not const. */
    unsigned char *k1 = const_cast<unsigned char *>(VT_CA_BUILTIN_BYTES + b->key1_off);
    unsigned char *k2 = const_cast<unsigned char *>(VT_CA_BUILTIN_BYTES + b->key2_off);
    if (b->key_type == BR_KEYTYPE_RSA) {
      pk.key.rsa.n = k1;
      pk.key.rsa.nlen = b->key1_len;
      pk.key.rsa.e = k2;
      pk.key.rsa.elen = b->key2_len;
    } else {
      pk.key.ec.curve = b->curve;
      pk.key.ec.q = k1;
      pk.key.ec.qlen = b->key1_len;
    }
    if (slot_fill(dn, b->dn_len, BR_X509_TA_CA, &pk) == 0) added++;
  }
  return added > 0 ? added : -1;
}

int vt_http_add_ca_pem(const char *pem, size_t len) {
  if (pem == nullptr || len == 0) return -1;
  return vt_add_pem_mem(pem, len);
}

/* A Name holding one common name "vtde" (UTF8String). */
static const unsigned char PLACEHOLDER_DN[17] = {
    0x30, 0x0F, 0x31, 0x0D, 0x30, 0x0B, 0x06, 0x03, 0x55,
    0x04, 0x03, 0x0C, 0x04, 'v',  't',  'd',  'e',
};
static const unsigned char PLACEHOLDER_N[3] = {0xC0, 0xDE, 0x01};
static const unsigned char PLACEHOLDER_E[3] = {0x01, 0x00, 0x01};

int vt_add_insecure_anchor(void) {
  if (!g_env_ca_loaded) vt_load_env_ca();
  if (g_insecure_anchor_idx != -1) return g_insecure_anchor_idx;
  if (g_anchor_count >= VT_MAX_ANCHORS) return -1;
  unsigned char *dn = dup_bytes(PLACEHOLDER_DN, sizeof PLACEHOLDER_DN);
  if (dn == nullptr) return -1;
  br_x509_pkey pk = {};
  pk.key_type = BR_KEYTYPE_RSA;
  pk.key.rsa.n = const_cast<unsigned char *>(PLACEHOLDER_N);
  pk.key.rsa.nlen = sizeof PLACEHOLDER_N;
  pk.key.rsa.e = const_cast<unsigned char *>(PLACEHOLDER_E);
  pk.key.rsa.elen = sizeof PLACEHOLDER_E;
  size_t idx = g_anchor_count;
  if (slot_fill(dn, sizeof PLACEHOLDER_DN, 0, &pk) != 0) return -1;
  g_insecure_anchor_idx = static_cast<int>(idx);
  return g_insecure_anchor_idx;
}
