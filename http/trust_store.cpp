/* The trust-anchor table and the insecure-mode placeholder; see trust.h. */
#include <cstdlib>
#include <cstring>

#include "http/trust.h"

// Slots below g_anchor_count are filled. Each one owns its name and key buffers.
vt_anchor_slot g_anchors[VT_MAX_ANCHORS];
size_t g_anchor_count;
// -1 until vt_add_insecure_anchor succeeds; after that, the placeholder's slot index.
int g_insecure_anchor_idx = -1;

// Frees the three owned buffers, then zeroes the slot so it reads as empty.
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

// Owns `dn` from the call on. It is freed at once when the table is full, or through slot_clear
// when a copy fails or the key type is unsupported. The RSA or EC parts of `pk` are duplicated,
// and the anchor's key points at those copies. Returns 0 on success and -1 otherwise.
int vt_anchor_append(unsigned char *dn, size_t dn_len, unsigned flags, const br_x509_pkey *pk) {
  if (g_anchor_count >= VT_MAX_ANCHORS) {
    free(dn);
    return -1;
  }
  vt_anchor_slot *slot = &g_anchors[g_anchor_count];
  // A clean slot lets slot_clear free exactly what this call stored.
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

/* A Name holding one common name "vtde" (UTF8String). */
static const unsigned char PLACEHOLDER_DN[17] = {
    0x30, 0x0F, 0x31, 0x0D, 0x30, 0x0B, 0x06, 0x03, 0x55,
    0x04, 0x03, 0x0C, 0x04, 'v',  't',  'd',  'e',
};
// vt_anchor_append copies these, so they are only ever read; the const_casts below write nothing.
static const unsigned char PLACEHOLDER_N[3] = {0xC0, 0xDE, 0x01};
static const unsigned char PLACEHOLDER_E[3] = {0x01, 0x00, 0x01};

// Loads the CA bundle first, so the placeholder goes after every real root. A repeat call returns
// the same index. Returns -1 when the table is full or an allocation fails, leaving
// g_insecure_anchor_idx at -1 so a later call tries again.
int vt_add_insecure_anchor(void) {
  if (!g_env_ca_loaded) vt_load_env_ca();
  if (g_insecure_anchor_idx != -1) return g_insecure_anchor_idx;
  if (g_anchor_count >= VT_MAX_ANCHORS) return -1;
  // Heap copy, since the slot takes ownership of the name and frees it.
  unsigned char *dn = dup_bytes(PLACEHOLDER_DN, sizeof PLACEHOLDER_DN);
  if (dn == nullptr) return -1;
  br_x509_pkey pk = {};
  pk.key_type = BR_KEYTYPE_RSA;
  pk.key.rsa.n = const_cast<unsigned char *>(PLACEHOLDER_N);
  pk.key.rsa.nlen = sizeof PLACEHOLDER_N;
  pk.key.rsa.e = const_cast<unsigned char *>(PLACEHOLDER_E);
  pk.key.rsa.elen = sizeof PLACEHOLDER_E;
  // Taken before the append, because a successful append increments the count.
  size_t idx = g_anchor_count;
  // Flags 0: the placeholder is not a CA.
  if (vt_anchor_append(dn, sizeof PLACEHOLDER_DN, 0, &pk) != 0) return -1;
  g_insecure_anchor_idx = static_cast<int>(idx);
  return g_insecure_anchor_idx;
}
