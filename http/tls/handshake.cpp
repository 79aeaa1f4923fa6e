/* The TLS client handshake: chain validation against the connector's trust
 * store, the pinned second connection, and the insecure debugging mode. */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "http/internal.h"
#include "http/tls/tls_engines.h"
#include "http/tls/tls_flight.h"
#include "http/tls/tls_session.h"
#include "http/trust/trust.h"
#include "http/tls/trust_sieve.h"

static const int64_t DEFAULT_HANDSHAKE_MS = 15000;
static const char INSECURE_HINT[] = "; VT_TLS_INSECURE=1 exists for debugging self-hosted relays only";
/* An unknown issuer is most often a company's TLS-inspecting proxy or an
 * Enterprise server's own authority: the fix is that authority's
 * certificate, not switching checks off. */
static const char CA_HINT[] =
    "\nhint: if your network or GitHub Enterprise uses its own certificate authority, set VT_CA_BUNDLE to its "
    "certificate file (PEM or DER)";

/* The key a pinned connection is bound to; the known-key engine of the last
 * pinned connection points into it. */
static unsigned char saved_key_buf[VT_SPKI_MAX];
static br_x509_pkey saved_key;

/* Fills c->peer_pin from the server key (empty when it cannot be
 * serialised) and reports it under VT_VERBOSE. */
static void take_peer_pin(vt_conn *c, const br_x509_pkey *pk) {
  c->peer_pin[0] = 0;
  size_t n = vt_key_spki(pk, spki);
  if (n > 0) vt_sha256_hex(spki, n, c->peer_pin);
  if (vt_verbose()) fprintf(stderr, "vt_http_tls: peer pin %s for %s\n", c->peer_pin, c->host);
}

static int save_key(const br_x509_pkey *pk) {
  if (pk->key_type == BR_KEYTYPE_RSA) {
    const br_rsa_public_key *k = &pk->key.rsa;
    if (k->nlen + k->elen > sizeof saved_key_buf) return -1;
    memcpy(saved_key_buf, k->n, k->nlen);
    memcpy(saved_key_buf + k->nlen, k->e, k->elen);
    saved_key.key_type = BR_KEYTYPE_RSA;
    saved_key.key.rsa.n = saved_key_buf;
    saved_key.key.rsa.nlen = k->nlen;
    saved_key.key.rsa.e = saved_key_buf + k->nlen;
    saved_key.key.rsa.elen = k->elen;
    return 0;
  }
  if (pk->key_type == BR_KEYTYPE_EC) {
    const br_ec_public_key *k = &pk->key.ec;
    if (k->qlen > sizeof saved_key_buf) return -1;
    memcpy(saved_key_buf, k->q, k->qlen);
    saved_key.key_type = BR_KEYTYPE_EC;
    saved_key.key.ec.curve = k->curve;
    saved_key.key.ec.q = saved_key_buf;
    saved_key.key.ec.qlen = k->qlen;
    return 0;
  }
  return -1;
}

/* Gives the engine its buffer, starts the client for c->host (offering the
 * session already set in the engine when `resume` is 1) and runs the
 * handshake under c->deadline. 0, 1 when the name was refused, or -1 when
 * the handshake failed, with its code in `*code`. */
static int run_handshake(vt_conn *c, br_ssl_client_context *cc, unsigned char *iobuf, int resume, int *code) {
  *code = 0;
  br_ssl_engine_set_buffer(&cc->eng, iobuf, VT_TLS_IOBUF_SIZE, 1);
  if (!br_ssl_client_reset(cc, c->host, resume)) return 1;
  vt_tls_prefer_x25519(&cc->eng);
  br_sslio_init(&c->ioc, &cc->eng, vt_low_read, c, vt_low_write, c);
  if (vt_tls_run_flights(c, &cc->eng, code) != 0) return -1;
  if (br_ssl_engine_current_state(&cc->eng) != BR_SSL_CLOSED) return 0;
  *code = br_ssl_engine_last_error(&cc->eng);
  return -1;
}

/* Keeps the session of the good handshake just made on `c`, with its
 * verdict, for the next connection to the same server under the same trust
 * settings. */
static void keep_session(const vt_conn *c, const unsigned char *trust) {
  br_ssl_session_parameters now;
  br_ssl_engine_get_session_parameters(&c->tls_engine->eng, &now);
  vt_tls_verdict v = {};
  snprintf(v.peer_pin, sizeof v.peer_pin, "%s", c->peer_pin);
  v.cert_trusted = c->cert_trusted;
  v.pin_matched = c->pin_matched;
  vt_tls_session_keep(c->host, c->port, trust, &now, &v);
}

/* The second connection of a pinned server: bound to exactly the saved key,
 * with no chain, name or date check. */
static int pinned_connection(vt_conn *c, const char *pin, const unsigned char *trust, char *err, size_t errsz) {
  vt_conn_close(c);
  /* The reconnect is a socket wait of the handshake like any other. */
  if (vt_conn_connect_until(c, c->deadline, err, errsz) != 0) return -1;
  br_ssl_client_context *cc = (br_ssl_client_context *)calloc(1, sizeof *cc);
  br_x509_minimal_context *xc = (br_x509_minimal_context *)calloc(1, sizeof *xc);
  unsigned char *iobuf = (unsigned char *)malloc(VT_TLS_IOBUF_SIZE);
  br_x509_knownkey_context *kk = (br_x509_knownkey_context *)calloc(1, sizeof *kk);
  c->tls_engine = cc;
  c->x509 = xc;
  c->iobuf = iobuf;
  c->known_key = kk;
  if (!cc || !xc || !iobuf || !kk) {
    vt_tls_free(c);
    vt_errf(err, errsz, "out of memory");
    return -1;
  }
  unsigned usages = BR_KEYTYPE_KEYX | BR_KEYTYPE_SIGN;
  if (saved_key.key_type == BR_KEYTYPE_RSA) br_x509_knownkey_init_rsa(kk, &saved_key.key.rsa, usages);
  else br_x509_knownkey_init_ec(kk, &saved_key.key.ec, usages);
  vt_tls_client_init(cc, xc, nullptr, 0);
  br_ssl_engine_set_x509(&cc->eng, &kk->vtable);
  int code = 0;
  int r = run_handshake(c, cc, iobuf, 0, &code);
  if (r != 0) {
    if (r > 0) vt_errf(err, errsz, "bad SNI hostname");
    else vt_errf(err, errsz, "pinned TLS handshake failed (code %d)", code);
    vt_tls_free(c);
    return -1;
  }
  c->tls_active = 1;
  snprintf(c->peer_pin, sizeof c->peer_pin, "%s", pin);
  c->cert_trusted = 0;
  c->pin_matched = 1;
  keep_session(c, trust);
  return 0;
}

int vt_tls_handshake(vt_conn *c, int timeout_ms, char *err, size_t errsz) {
  int insecure = vt_tls_insecure();
  if (timeout_ms <= 0) timeout_ms = (int)DEFAULT_HANDSHAKE_MS;
  /* One deadline bounds the whole handshake, a pinned second one included. */
  c->deadline = vt_now_ms() + timeout_ms;
  br_ssl_client_context *cc = (br_ssl_client_context *)calloc(1, sizeof *cc);
  /* Every field the sieve reads it writes first: no need to clear 32 KiB. */
  vt_x509_sieve *sv = (vt_x509_sieve *)malloc(sizeof *sv);
  unsigned char *iobuf = (unsigned char *)malloc(VT_TLS_IOBUF_SIZE);
  if (!cc || !sv || !iobuf) {
    free(cc);
    free(sv);
    free(iobuf);
    vt_errf(err, errsz, "out of memory");
    return -1;
  }
  /* The validator whose verdict and server key count. */
  br_x509_minimal_context *xc = &sv->inner;
  if (!g_env_pins_parsed) vt_parse_env_pins();
  /* A session is offered only where it was made under the same trust
   * settings; insecure mode neither offers nor keeps one, so nothing it
   * let through is ever let through again without a look. */
  unsigned char trust[VT_TLS_TRUST_DIGEST];
  vt_tls_trust_digest(trust);
  br_ssl_session_parameters offered = {};
  vt_tls_verdict prior = {};
  int offer = !insecure && vt_tls_session_find(c->host, c->port, trust, &offered, &prior);
  if (!g_env_ca_loaded) vt_load_env_ca();
  if (insecure && g_insecure_anchor_idx < 0) vt_add_insecure_anchor();
  const char *fail = nullptr;
  br_x509_trust_anchor *anchors = nullptr;
  if (g_anchor_count == 0) fail = "no trust anchors available";
  else if (!(anchors = (br_x509_trust_anchor *)malloc(g_anchor_count * sizeof *anchors))) fail = "out of memory";
  if (fail) {
    free(cc);
    free(sv);
    free(iobuf);
    vt_errf(err, errsz, "%s", fail);
    return -1;
  }
  for (size_t i = 0; i < g_anchor_count; i++) anchors[i] = g_anchors[i].ta;
  c->tls_engine = cc;
  c->x509 = sv;
  c->iobuf = iobuf;
  c->anchors = anchors;
  c->anchor_count = g_anchor_count;

  vt_tls_client_init(cc, xc, anchors, c->anchor_count);
  vt_x509_lenient *lx = nullptr;
  if (insecure) {
    lx = (vt_x509_lenient *)calloc(1, sizeof *lx);
    if (!lx) {
      vt_tls_free(c);
      vt_errf(err, errsz, "out of memory");
      return -1;
    }
    vt_x509_lenient_init(lx, anchors, c->anchor_count);
    br_ssl_engine_set_x509(&cc->eng, &lx->vtable);
    /* The sieve and its validator are never consulted in this mode. */
    free(sv);
    xc = nullptr;
    c->x509 = lx;
  } else {
    vt_x509_sieve_init(sv, anchors, c->anchor_count);
    br_ssl_engine_set_x509(&cc->eng, &sv->vtable);
  }

  if (offer) br_ssl_engine_set_session_parameters(&cc->eng, &offered);
  int code = 0;
  int r = run_handshake(c, cc, iobuf, offer, &code);
  /* A server that failed the handshake gets a full one next time. */
  if (r != 0 && offer) vt_tls_session_drop(c->host, c->port, trust);
  if (r > 0) {
    vt_tls_free(c);
    vt_errf(err, errsz, "bad SNI hostname");
    return -1;
  }
  if (r < 0) {
    if (code == BR_ERR_X509_NOT_TRUSTED && xc && (g_pin_count != 0 || g_env_pin_count != 0)) {
      const br_x509_pkey *pk = xc->vtable->get_pkey(&xc->vtable, nullptr);
      size_t n = pk ? vt_key_spki(pk, spki) : 0;
      char pin[65] = "";
      if (n > 0) vt_sha256_hex(spki, n, pin);
      if (n > 0 && vt_pin_matches_hex(pin) && save_key(pk) == 0) return pinned_connection(c, pin, trust, err, errsz);
    }
    vt_tls_free(c);
    vt_errf(err, errsz, "TLS handshake failed (code %d%s)%s", code, insecure ? "" : INSECURE_HINT,
            !insecure && code == BR_ERR_X509_NOT_TRUSTED ? CA_HINT : "");
    return -1;
  }

  c->tls_active = 1;
  br_ssl_session_parameters now;
  br_ssl_engine_get_session_parameters(&cc->eng, &now);
  if (offer && vt_tls_session_resumed(&offered, &now)) {
    /* No certificate came: the verdict is the one of the handshake that
     * made the session. */
    c->tls_resumed = 1;
    snprintf(c->peer_pin, sizeof c->peer_pin, "%s", prior.peer_pin);
    c->cert_trusted = prior.cert_trusted;
    c->pin_matched = prior.pin_matched;
    if (prior.cert_trusted && vt_verbose())
      fprintf(stderr, "vt_http_tls: peer pin %s for %s\n", c->peer_pin, c->host);
    return 0;
  }
  if (lx) {
    take_peer_pin(c, vt_len_get_pkey(&lx->vtable, nullptr));
    c->cert_trusted = lx->err == 0;
    c->pin_matched = vt_pin_matches_hex(c->peer_pin);
    return 0;
  }
  take_peer_pin(c, xc->vtable->get_pkey(&xc->vtable, nullptr));
  c->cert_trusted = br_ssl_engine_last_error(&cc->eng) == 0 && br_ssl_engine_current_state(&cc->eng) != BR_SSL_CLOSED;
  c->pin_matched = vt_pin_matches_hex(c->peer_pin);
  if (!c->cert_trusted && !c->pin_matched) {
    vt_tls_free(c);
    vt_errf(err, errsz, "TLS certificate not trusted and no SPKI pin matched");
    if (offer) vt_tls_session_drop(c->host, c->port, trust);
    return -1;
  }
  keep_session(c, trust);
  return 0;
}
