/* PEM text from a bundle file or the SDK into trust anchors: no crash, no
 * leak, no read past the input, whatever the text. */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "http/trust/trust.h"

static void reset_store() {
  for (size_t i = 0; i < g_anchor_count; i++) {
    free(g_anchors[i].dn);
    free(g_anchors[i].key1);
    free(g_anchors[i].key2);
  }
  memset(g_anchors, 0, sizeof g_anchors);
  g_anchor_count = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  /* An exact-size heap copy, so a read past the end is caught. */
  char *text = static_cast<char *>(malloc(size ? size : 1));
  if (text == nullptr) return 0;
  if (size) memcpy(text, data, size);
  size_t before = g_anchor_count;
  int n = vt_http_add_ca_pem(text, size);
  if (n > 0 ? g_anchor_count != before + static_cast<size_t>(n) : g_anchor_count != before) abort();
  free(text);
  if (g_anchor_count > VT_MAX_ANCHORS - 8) reset_store();
  return 0;
}
