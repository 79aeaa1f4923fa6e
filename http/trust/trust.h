/*
 * http/trust/: what the HTTP client trusts. The anchor table, the embedded
 * roots (generated at build time by gen/ca_gen.cpp), PEM and DER bundles
 * and their one-time load, server-key pins and the key serialisation they
 * are computed over. It uses the TLS library's X.509 decoder, platform/ and
 * the HTTP core's error helpers (http/internal.h); the TLS layer above
 * validates with what it holds, and other folders add roots and pins
 * through vt_http_add_ca_pem and vt_http_set_pins.
 *
 * The connector carries its own roots and never consults the operating
 * system's certificate store. Everything here is process-wide and filled
 * lazily; the one-time load runs before the first handshake, and the
 * background warm-up's handshake is waited for before any other.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include <bearssl.h>

/* Size of the trust-anchor table; anchors past it are skipped silently. */
#define VT_MAX_ANCHORS 640
/* Most bytes a `vt_sink` holds; a chunk that would pass it is dropped. */
#define VT_SINK_MAX 262144
/* Largest DER certificate accepted as an anchor. */
#define VT_PEM_OBJ_MAX 8192
/* Largest bundle file read from disk (bytes). */
#define VT_CA_FILE_MAX 4194303
/* Pins read from VT_TLS_PIN, and the characters of it that are looked at. */
#define VT_MAX_ENV_PINS 8
#define VT_PIN_ENV_MAX 639
/* Size of the key serialisation buffer that pins are computed over. */
#define VT_SPKI_MAX 1200
/* A pin: 64 hexadecimal digits (plus the terminating NUL in buffers). */
#define VT_PIN_HEX_LEN 64

/* One trust anchor. `ta` is what the TLS library validates with; its
 * pointers point into the three buffers after it, which this slot owns. */
struct vt_anchor_slot {
  br_x509_trust_anchor ta;
  unsigned char *dn;
  unsigned char *key1; /* RSA modulus or EC point */
  unsigned char *key2; /* RSA exponent; NULL for EC keys */
};

/* The table; only the first `g_anchor_count` slots are used. Slots are only
 * ever appended and live until the process ends. */
extern vt_anchor_slot g_anchors[VT_MAX_ANCHORS];
extern size_t g_anchor_count;
/* 1 once `vt_load_env_ca` has run. */
extern int g_env_ca_loaded;
/* Slot of the insecure-mode placeholder anchor, -1 until it was added. */
extern int g_insecure_anchor_idx;

/* The embedded root bundle, generated at build time: certificate blocks
 * only, LF line ends, ending with a line end. `VT_CA_BUNDLE_PEM_LEN` is its
 * length without the terminating NUL; `VT_CA_BUNDLE_CERTS` the number of
 * certificates in it. */
extern const char VT_CA_BUNDLE_PEM[];
extern const size_t VT_CA_BUNDLE_PEM_LEN;
extern const size_t VT_CA_BUNDLE_CERTS;

/* The same certificates decoded at build time, in bundle order: each entry
 * locates its PEM block in `VT_CA_BUNDLE_PEM` and the subject DN and key
 * parts in `VT_CA_BUILTIN_BYTES`. */
struct vt_ca_builtin {
  size_t pem_off, pem_len;
  size_t dn_off, dn_len;
  size_t key1_off, key1_len; /* RSA modulus or EC point */
  size_t key2_off, key2_len; /* RSA exponent; 0 bytes for EC keys */
  int key_type;              /* BR_KEYTYPE_RSA or BR_KEYTYPE_EC */
  int curve;                 /* EC curve number */
  unsigned flags;            /* BR_X509_TA_CA when the certificate says it is a CA */
};
extern const unsigned char VT_CA_BUILTIN_BYTES[];
extern const vt_ca_builtin VT_CA_BUILTIN[];

/* A growable byte buffer that stays NUL-terminated. `data` is heap memory
 * (NULL while empty and never grown); `len` excludes the NUL. */
struct vt_sink {
  unsigned char *data;
  size_t len;
};

/* The PEM decoder's destination while an object is being decoded. */
extern vt_sink g_pem_sink;

/* Appends `len` bytes to the `vt_sink` at `sink` (the signature is the TLS
 * library's decoder callback). A chunk that would take the sink past
 * VT_SINK_MAX, or whose growth fails, is dropped whole, silently. */
void vt_sink_append(void *sink, const void *src, size_t len);

/* Frees the sink's buffer and leaves it empty. NULL does nothing. */
void vt_sink_free(vt_sink *sink);

/* SDK pin list: the array belongs to the caller and is not copied. */
extern const char *const *g_pins;
extern size_t g_pin_count;
/* Pins parsed once from VT_TLS_PIN: heap copies that live until the end. */
extern char *g_env_pins[VT_MAX_ENV_PINS];
extern size_t g_env_pin_count;
extern int g_env_pins_parsed;

/* Key serialisation of the last server key that a handshake looked at. */
extern unsigned char spki[VT_SPKI_MAX];

/* Adds every usable certificate in `pem` (`len` bytes, need not be
 * NUL-terminated) to the trust store. Does not run the one-time load, so
 * anchors added before the first handshake come before the embedded ones.
 * Returns the number of anchors added, or -1 when `pem` is NULL, `len` is 0
 * or nothing was added. */
int vt_http_add_ca_pem(const char *pem, size_t len);

/* Sets the SDK pin list (`count` texts of 64 hex digits). Nothing is copied
 * or checked: the caller keeps `pins` alive while connections are made. NULL
 * or a count of 0 brings back the VT_TLS_PIN pins. */
void vt_http_set_pins(const char *const *pins, size_t count);

/* 1 when VT_TLS_INSECURE is exactly "1", else 0. Read at every call. */
int vt_tls_insecure(void);

/* The one-time trust-store load: the embedded bundle, then the file named by
 * VT_CA_BUNDLE when it is set and non-empty (one pair of surrounding double
 * quotes taken off its path; PEM text, or one DER certificate), or else the
 * first of the system's bundle files that opens (none on Windows). A named
 * file that cannot be read, holds 0 bytes or more than VT_CA_FILE_MAX, or
 * gives no certificate adds nothing and leaves its reason for
 * `vt_trust_bundle_error`: the user asked for that file, so neither the
 * system's bundle nor a silent fallback stands in for it. With VT_VERBOSE, a
 * line on standard error names the file used and its count. Sets
 * `g_env_ca_loaded` first; does nothing once it is set. */
void vt_load_env_ca(void);


/* Turns one DER certificate into an anchor. 1 when one was added, 0 when it
 * was skipped (too large, not a certificate, or the table is full). */
int vt_add_der_cert(const unsigned char *der, size_t len);

/* Appends an anchor to the table. Takes ownership of `dn` (a heap buffer of
 * `dn_len` bytes) in every case and copies the key parts. 0, or -1 when the
 * table is full, the key is neither RSA nor EC, or memory ran out (nothing
 * is kept then). */
int vt_anchor_append(unsigned char *dn, size_t dn_len, unsigned flags, const br_x509_pkey *pk);

/* Fills `ta` with the anchor of entry `i` (< VT_CA_BUNDLE_CERTS) of the
 * embedded bundle; its name and key point into VT_CA_BUILTIN_BYTES, nothing
 * is copied. */
void vt_builtin_anchor(size_t i, br_x509_trust_anchor *ta);

/* Appends the anchor of entry `i` of the embedded bundle. 1 when added, 0
 * when the table is full or memory ran out. */
int vt_builtin_anchor_add(size_t i);

/* The entry of the embedded bundle whose PEM block is exactly the `len`
 * bytes at `block`, or -1. */
long vt_builtin_block_find(const char *block, size_t len);

/* Appends the anchors of the embedded bundle, as `vt_add_pem_mem` on
 * `VT_CA_BUNDLE_PEM` would, from their build-time decoded form. Returns the
 * number added, or -1 for none (table full). */
int vt_add_builtin_anchors(void);

/* Decodes PEM text (`len` bytes) and appends one anchor per certificate
 * (RSA or EC keys only). An anchor gets the CA flag only when its
 * certificate's basic constraints say it is a CA; any other is matched by
 * the validator only as the server's own certificate. Objects that are not
 * certificates, hold more than VT_PEM_OBJ_MAX bytes, or find the table full
 * are skipped; so is a block that does not decode, and the scan goes on with
 * the next (with VT_VERBOSE, a line on standard error gives its number among
 * the text's blocks, from 1). A block whose text is exactly one of the
 * embedded bundle's is not decoded again: its build-time anchor is copied.
 * Returns the number added, or -1 for none. */
int vt_add_pem_mem(const char *text, size_t len);

/* Reads VT_TLS_PIN into `g_env_pins`, once per process (sets
 * `g_env_pins_parsed` first; later calls do nothing). */
void vt_parse_env_pins(void);

/* Splits pin text at every space, ',' and ';' (only its first
 * VT_PIN_ENV_MAX characters count) and stores heap copies of the first `max`
 * non-empty pieces in `out`, which the caller frees. NULL text gives 0.
 * Returns the number stored. */
size_t vt_split_pins(const char *text, char **out, size_t max);

/* Writes the serialisation that pins are computed over: the key type byte,
 * then RSA modulus and exponent, or EC curve number and point, as the TLS
 * library hands them out. `out` holds VT_SPKI_MAX bytes. Returns its length,
 * or 0 for a NULL key, another key type, or a key that does not fit. */
size_t vt_key_spki(const br_x509_pkey *pk, unsigned char *out);

/* Writes the 64 lower-case hex digits of SHA-256(`data`, `len`) and a NUL
 * into `out` (65 bytes). */
void vt_sha256_hex(const void *data, size_t len, char *out);

/* 1 when `hex` equals, ignoring ASCII case, an entry of the SDK pin list, or
 * when no SDK list is set, of the VT_TLS_PIN list; 0 otherwise (also for
 * NULL or empty text, and when no list exists). */
int vt_pin_matches_hex(const char *hex);

/* Adds the placeholder anchor of insecure mode, at most once per process
 * (runs the one-time load first when it has not run). It keeps the anchor
 * list non-empty without ever validating a real chain. Returns its slot
 * index, or -1 when the table is full or memory ran out. */
int vt_add_insecure_anchor(void);

/* The X.509 engine of VT_TLS_INSECURE=1: a minimal validator that records
 * its verdict and then accepts the chain anyway, still handing out the
 * server key.
 *
 * The minimal validator stops reading a certificate at its first fault, so
 * for some faults (an expired certificate: the dates come before the key)
 * it never sees the server key at all. A plain decoder therefore reads the
 * first certificate alongside, and its key is the one handed out whenever
 * the chain did not validate. */
struct vt_x509_lenient {
  const br_x509_class *vtable;
  br_x509_minimal_context inner;
  int err; /* result of the last chain: 0 or a library error code */
  br_x509_decoder_context ee;
  uint32_t certs; /* certificates of the chain seen so far */
};

extern const br_x509_class vt_x509_lenient_vtable;

/* Sets the class of `ctx` and initialises its inner validator with the
 * library's full minimal profile over `anchors` (`count` entries, kept by
 * the caller for the life of the context). The context holds no heap
 * memory; freeing it is the caller's business. */
void vt_x509_lenient_init(vt_x509_lenient *ctx, const br_x509_trust_anchor *anchors, size_t count);

/* The class operations; `ctx` is the address of a `vt_x509_lenient`. */
void vt_len_start_chain(const br_x509_class **ctx, const char *server_name);
void vt_len_start_cert(const br_x509_class **ctx, uint32_t length);
void vt_len_append(const br_x509_class **ctx, const unsigned char *buf, size_t len);
void vt_len_end_cert(const br_x509_class **ctx);
unsigned vt_len_end_chain(const br_x509_class **ctx);
const br_x509_pkey *vt_len_get_pkey(const br_x509_class *const *ctx, unsigned *usages);
