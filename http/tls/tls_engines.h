/*
 * http/tls/: the TLS client of a connection. The handshake
 * (vt_tls_handshake, declared in http/http.h for the core to call), its
 * flights in one write each, the session cache, the X.509 sieve around the
 * validator, the lenient validator of VT_TLS_INSECURE, and the engines
 * below. It uses the trust store (http/trust), the HTTP core and platform/.
 *
 * This header: the arithmetic the TLS client and the certificate validator
 * run on, the fastest engines this TLS library has on this machine, chosen
 * in one place so that the client and the validator never differ.
 */
#pragma once
#include <bearssl.h>
#include <cstddef>

/* Initialises `cc` with the library's full client profile over `anchors`
 * (`count` entries) and the minimal validator `xc`, then puts the fastest
 * RSA and elliptic-curve engines in both. */
void vt_tls_client_init(br_ssl_client_context *cc, br_x509_minimal_context *xc,
                        const br_x509_trust_anchor *anchors, size_t count);

/* Initialises `xc` as the library's full minimal validator over `anchors`
 * (`count` entries, kept by the caller) with the fastest RSA and
 * elliptic-curve engines. */
void vt_x509_validator_init(br_x509_minimal_context *xc, const br_x509_trust_anchor *anchors, size_t count);
