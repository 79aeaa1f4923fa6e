/*
 * How the client drives its TLS engine through a handshake: each flight of
 * records goes out in one write, and the ClientHello asks for the cheapest
 * key exchange first.
 */
#pragma once
#include <bearssl.h>

#include "http/http.h"

/* Most bytes of one flight gathered for a single write; a record that does
 * not fit goes out on its own. The client's flights are a few hundred bytes
 * (ClientHello; ClientKeyExchange, ChangeCipherSpec and Finished). */
#define VT_TLS_FLIGHT_MAX 4096

/* Runs the handshake of `eng` over the socket of `c` (under c->deadline)
 * until application data may be sent. Records the engine produces are
 * gathered and written together just before the client has to wait for the
 * server, so that a whole flight costs one write and one packet. 0, or -1
 * when the engine closed or failed; `*code` is then the engine's error code,
 * or BR_ERR_IO when the socket failed first (0 when neither tells). */
int vt_tls_run_flights(vt_conn *c, br_ssl_engine_context *eng, int *code);

/* Moves X25519 to the front of the key-exchange groups of the ClientHello
 * that a freshly reset client engine holds, not yet sent (the engine lists
 * them in numeric order, which puts P-256 first). X25519 costs the client
 * less than half of what P-256 does here, and servers that honour the
 * client's order then take it. The handshake transcript is hashed again
 * over the reordered message. Does nothing when the engine holds no such
 * message or the message does not offer X25519. */
void vt_tls_prefer_x25519(br_ssl_engine_context *eng);
