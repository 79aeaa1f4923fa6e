/*
 * Sessions to resume: a process that talks to the same server again skips
 * the certificate check and the key exchange of a full handshake by offering
 * the session of its last good handshake there.
 *
 * A session is kept in memory only and is bound to what vouched for it: the
 * server's host and port and the trust settings of the handshake (the
 * VT_CA_BUNDLE, VT_TLS_PIN and VT_TLS_INSECURE values and the SDK pin list).
 * A resumed handshake sees no certificate, so the verdict of the handshake
 * that made the session (trusted chain or matching pin, and the server's pin)
 * is kept beside it. Single-threaded, like the rest of the client.
 */
#pragma once
#include <bearssl.h>
#include <cstddef>

/* How many servers' sessions a process keeps; the oldest one makes room. */
#define VT_TLS_SESSION_SLOTS 8
/* Size of the digest of the trust settings a session is bound to. */
#define VT_TLS_TRUST_DIGEST 32

/* What the full handshake of a session found out about the server. */
struct vt_tls_verdict {
  char peer_pin[65];
  int cert_trusted;
  int pin_matched;
};

/* Writes the digest of the trust settings in force now: the values of
 * VT_CA_BUNDLE, VT_TLS_PIN and VT_TLS_INSECURE (each told apart from an
 * unset variable) and the SDK pin list. */
void vt_tls_trust_digest(unsigned char out[VT_TLS_TRUST_DIGEST]);

/* Copies the session kept for `host`:`port` under `trust` into `params` and
 * its verdict into `verdict`. 1 when there is one, 0 when not. */
int vt_tls_session_find(const char *host, int port, const unsigned char trust[VT_TLS_TRUST_DIGEST],
                        br_ssl_session_parameters *params, vt_tls_verdict *verdict);

/* Keeps the session of a handshake that was judged good (replacing the one
 * kept for the same server and trust, else the oldest). A session without
 * an ID cannot be resumed and is not kept. */
void vt_tls_session_keep(const char *host, int port, const unsigned char trust[VT_TLS_TRUST_DIGEST],
                         const br_ssl_session_parameters *params, const vt_tls_verdict *verdict);

/* Forgets (and wipes) the session kept for `host`:`port` under `trust`. */
void vt_tls_session_drop(const char *host, int port, const unsigned char trust[VT_TLS_TRUST_DIGEST]);

/* 1 when the engine's session after a handshake is the one that was offered
 * (`offered`, with a non-empty ID): the server resumed it. */
int vt_tls_session_resumed(const br_ssl_session_parameters *offered, const br_ssl_session_parameters *now);
