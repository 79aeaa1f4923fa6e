/* Anchors of the embedded bundle from their build-time decoded form; see
 * trust.h. */
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "http/trust/trust.h"

void vt_builtin_anchor(size_t i, br_x509_trust_anchor *ta) {
  const vt_ca_builtin *b = &VT_CA_BUILTIN[i];
  /* The library's anchor record is not const; nothing writes through it. */
  unsigned char *bytes = const_cast<unsigned char *>(VT_CA_BUILTIN_BYTES);
  *ta = {};
  ta->dn.data = bytes + b->dn_off;
  ta->dn.len = b->dn_len;
  ta->flags = b->flags;
  ta->pkey.key_type = static_cast<unsigned char>(b->key_type);
  if (b->key_type == BR_KEYTYPE_RSA) {
    ta->pkey.key.rsa.n = bytes + b->key1_off;
    ta->pkey.key.rsa.nlen = b->key1_len;
    ta->pkey.key.rsa.e = bytes + b->key2_off;
    ta->pkey.key.rsa.elen = b->key2_len;
  } else {
    ta->pkey.key.ec.curve = b->curve;
    ta->pkey.key.ec.q = bytes + b->key1_off;
    ta->pkey.key.ec.qlen = b->key1_len;
  }
}

int vt_builtin_anchor_add(size_t i) {
  if (i >= VT_CA_BUNDLE_CERTS || g_anchor_count >= VT_MAX_ANCHORS) return 0;
  br_x509_trust_anchor ta;
  vt_builtin_anchor(i, &ta);
  unsigned char *dn = static_cast<unsigned char *>(malloc(ta.dn.len));
  if (dn == nullptr) return 0;
  memcpy(dn, ta.dn.data, ta.dn.len);
  /* vt_anchor_append copies the key parts. */
  return vt_anchor_append(dn, ta.dn.len, ta.flags, &ta.pkey) == 0 ? 1 : 0;
}

int vt_add_builtin_anchors(void) {
  int added = 0;
  for (size_t i = 0; i < VT_CA_BUNDLE_CERTS; i++)
    added += vt_builtin_anchor_add(i);
  return added > 0 ? added : -1;
}

namespace {

/* Blocks differ most in their last lines (the signature), so those are
 * hashed; equality still compares the whole block. */
struct block_hash {
  size_t operator()(std::string_view v) const {
    size_t tail = v.size() < 96 ? v.size() : 96;
    return std::hash<std::string_view>()(v.substr(v.size() - tail)) ^ v.size();
  }
};

using block_index = std::unordered_map<std::string_view, size_t, block_hash>;

} // namespace

long vt_builtin_block_find(const char *block, size_t len) {
  /* Built on first use and kept: the process looks blocks up only while it
   * loads its trust store. */
  static block_index *index = nullptr;
  static bool failed = false;
  if (failed || block == nullptr) return -1;
  try {
    if (index == nullptr) {
      auto *m = new block_index;
      m->reserve(VT_CA_BUNDLE_CERTS);
      for (size_t i = 0; i < VT_CA_BUNDLE_CERTS; i++) {
        const vt_ca_builtin &b = VT_CA_BUILTIN[i];
        m->emplace(std::string_view(VT_CA_BUNDLE_PEM + b.pem_off, b.pem_len), i);
      }
      index = m;
    }
    auto it = index->find(std::string_view(block, len));
    return it == index->end() ? -1 : static_cast<long>(it->second);
  } catch (const std::bad_alloc &) {
    /* Without the index every block is simply decoded. */
    failed = true;
    return -1;
  }
}
