/* The in-memory sessions to resume; see tls_session.h. */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "http/tls/tls_session.h"
#include "http/trust/trust.h"
#include "platform/env.h"

namespace {

// One remembered session per host, port and trust digest, with the verdict of the handshake that
// made it.
struct slot {
  int used;
  uint64_t stamp; /* when it was kept: the smallest is the oldest */
  char host[256];
  int port;
  unsigned char trust[VT_TLS_TRUST_DIGEST];
  br_ssl_session_parameters params;
  vt_tls_verdict verdict;
};

slot g_slots[VT_TLS_SESSION_SLOTS];
// Each keep takes a strictly larger stamp; wiped slots have stamp 0.
uint64_t g_stamp;

/* Hashes a text that may be absent: a marker byte, the length, the bytes,
 * so that no two different settings give the same input. */
void add_text(br_sha256_context *sc, const char *text) {
  unsigned char present = text != nullptr;
  br_sha256_update(sc, &present, 1);
  if (text == nullptr) return;
  uint64_t len = strlen(text);
  br_sha256_update(sc, &len, sizeof len);
  br_sha256_update(sc, text, len);
}

// A match needs the same host text, port and trust digest, so a session made under other trust
// settings is never found.
slot *find(const char *host, int port, const unsigned char *trust) {
  for (slot &s : g_slots) {
    if (s.used && s.port == port && strcmp(s.host, host) == 0 && memcmp(s.trust, trust, sizeof s.trust) == 0)
      return &s;
  }
  return nullptr;
}

/* The master secret must not outlive its use in freed-looking memory. */
void wipe(slot *s) {
  // The `volatile` stores cannot be dropped as dead writes; clearing `used` also frees the slot.
  volatile unsigned char *p = reinterpret_cast<volatile unsigned char *>(s);
  for (size_t i = 0; i < sizeof *s; i++) p[i] = 0;
}

} // namespace

// The environment values are hashed as text, so for VT_CA_BUNDLE a changed path changes the
// digest, while changed file contents under the same path do not.
void vt_tls_trust_digest(unsigned char out[VT_TLS_TRUST_DIGEST]) {
  br_sha256_context sc;
  br_sha256_init(&sc);
  add_text(&sc, plat_getenv("VT_CA_BUNDLE"));
  add_text(&sc, plat_getenv("VT_TLS_PIN"));
  add_text(&sc, plat_getenv("VT_TLS_INSECURE"));
  // A null pin array counts as zero pins.
  uint64_t count = g_pins != nullptr ? g_pin_count : 0;
  br_sha256_update(&sc, &count, sizeof count);
  for (uint64_t i = 0; i < count; i++) add_text(&sc, g_pins[i]);
  br_sha256_out(&sc, out);
}

int vt_tls_session_find(const char *host, int port, const unsigned char trust[VT_TLS_TRUST_DIGEST],
                        br_ssl_session_parameters *params, vt_tls_verdict *verdict) {
  slot *s = find(host, port, trust);
  // A miss leaves `*params` and `*verdict` untouched.
  if (s == nullptr) return 0;
  *params = s->params;
  *verdict = s->verdict;
  return 1;
}

void vt_tls_session_keep(const char *host, int port, const unsigned char trust[VT_TLS_TRUST_DIGEST],
                         const br_ssl_session_parameters *params, const vt_tls_verdict *verdict) {
  // A session without an ID can never count as resumed, and a host too long for the slot is not
  // kept.
  if (params->session_id_len == 0 || strlen(host) >= sizeof g_slots[0].host) return;
  // Slot choice: the one already holding this key, else the first free one, else the oldest; for
  // example, used slots stamped 3, 1 and 2 lose the one stamped 1.
  slot *s = find(host, port, trust);
  for (slot &cand : g_slots) {
    if (s != nullptr) break;
    if (!cand.used) s = &cand;
  }
  if (s == nullptr) {
    s = &g_slots[0];
    for (slot &cand : g_slots)
      if (cand.stamp < s->stamp) s = &cand;
  }
  wipe(s);
  s->used = 1;
  s->stamp = ++g_stamp;
  strcpy(s->host, host);
  s->port = port;
  memcpy(s->trust, trust, sizeof s->trust);
  s->params = *params;
  s->verdict = *verdict;
}

void vt_tls_session_drop(const char *host, int port, const unsigned char trust[VT_TLS_TRUST_DIGEST]) {
  slot *s = find(host, port, trust);
  if (s != nullptr) wipe(s);
}

// Resumed only when the server echoed the offered, non-empty session ID byte for byte.
int vt_tls_session_resumed(const br_ssl_session_parameters *offered, const br_ssl_session_parameters *now) {
  return offered->session_id_len != 0 && now->session_id_len == offered->session_id_len &&
         memcmp(now->session_id, offered->session_id, offered->session_id_len) == 0;
}
