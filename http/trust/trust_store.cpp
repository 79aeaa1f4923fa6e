/* The trust-anchor table; see trust.h. */
#include <cstdlib>
#include <cstring>

#include "http/trust/trust.h"

// Filled front to back: the first g_anchor_count slots hold anchors.
vt_anchor_slot g_anchors[VT_MAX_ANCHORS];
size_t g_anchor_count;

// Zeroing after the frees leaves the slot reading as empty, so a later clear frees nothing twice.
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

// Takes ownership of `dn` in every case: it is freed when the table is full, or by slot_clear on
// failure. The key bytes are copied, so `pk` may go once this returns. Returns 0, or -1 for a full
// table, a failed allocation or a key that is neither RSA nor EC. The count grows only on success.
int vt_anchor_append(unsigned char *dn, size_t dn_len, unsigned flags, const br_x509_pkey *pk) {
  if (g_anchor_count >= VT_MAX_ANCHORS) {
    free(dn);
    return -1;
  }
  vt_anchor_slot *slot = &g_anchors[g_anchor_count];
  // Zeroing first means slot_clear on a failure frees only what this call stored.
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
