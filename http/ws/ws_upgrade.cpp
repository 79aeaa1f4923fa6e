/* Checking the server's answer to a WebSocket upgrade; see ws_frame.h. */
#include <cstring>

#include "http/internal.h"
#include "http/ws/ws_frame.h"

/* Fixed by the WebSocket protocol: the server proves it read our key by
 * hashing it with this text. */
static const char WS_GUID[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

void vt_ws_accept_value(const char *key, char out[VT_WS_ACCEPT_SIZE]) {
  br_sha1_context sha;
  br_sha1_init(&sha);
  br_sha1_update(&sha, key, strlen(key));
  br_sha1_update(&sha, WS_GUID, sizeof WS_GUID - 1);
  unsigned char digest[br_sha1_SIZE];
  br_sha1_out(&sha, digest);
  vt_base64(digest, sizeof digest, out);
}

/* `value` without the spaces and tabs the head parser kept at its end. */
static size_t trimmed_len(const char *value) {
  size_t n = strlen(value);
  while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\t')) n--;
  return n;
}

int vt_ws_upgrade_ok(const vt_conn *c, const char *key) {
  /* Anything else that answers 101 (a proxy, a server speaking another
   * protocol, a cache replaying an old answer) would have its bytes read as
   * frames. */
  char upgrade[64];
  if (!vt_http_header_ci(c, "Upgrade", upgrade, sizeof upgrade)) return 0;
  upgrade[trimmed_len(upgrade)] = 0;
  if (vt_strcasecmp(upgrade, "websocket") != 0) return 0;
  char accept[64];
  if (!vt_http_header_ci(c, "Sec-WebSocket-Accept", accept, sizeof accept)) return 0;
  accept[trimmed_len(accept)] = 0;
  char want[VT_WS_ACCEPT_SIZE];
  vt_ws_accept_value(key, want);
  return strcmp(accept, want) == 0 ? 1 : 0;
}
