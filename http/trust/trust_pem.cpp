/* PEM text to trust anchors; see trust.h. */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "http/internal.h"
#include "http/trust/trust.h"

namespace {

struct pem_scan {
  br_pem_decoder_context pc;
  int added;
  unsigned blocks; /* certificate blocks met so far, for the diagnostics */
  bool inside;     /* the decoder is within an object */
};

const std::string_view CERT_BEGIN = "-----BEGIN CERTIFICATE-----\n";
const std::string_view CERT_END = "-----END CERTIFICATE-----\n";

} // namespace

int vt_add_der_cert(const unsigned char *der, size_t len) {
  if (len < 1 || len > VT_PEM_OBJ_MAX || g_anchor_count >= VT_MAX_ANCHORS) return 0;
  vt_sink dn = {};
  br_x509_decoder_context dc;
  br_x509_decoder_init(&dc, vt_sink_append, &dn);
  br_x509_decoder_push(&dc, der, len);
  const br_x509_pkey *pk = br_x509_decoder_get_pkey(&dc);
  if (pk == nullptr || dn.len == 0) {
    vt_sink_free(&dn);
    return 0;
  }
  /* Only a certificate that says it is a CA may vouch for others. Any other
   * one (a relay's own self-signed certificate, say) is trusted as itself
   * alone: the validator matches such an anchor only against the server's
   * own certificate, so whoever holds its key can sign nothing else. */
  unsigned flags = br_x509_decoder_isCA(&dc) ? BR_X509_TA_CA : 0;
  return vt_anchor_append(dn.data, dn.len, flags, pk) == 0 ? 1 : 0;
}

/* Whether the line of `len` bytes at `line` opens a PEM object, compared the
 * way the decoder compares it (ASCII case ignored). */
static bool begin_line(const char *line, size_t len) {
  static const char BANNER[] = "-----BEGIN ";
  if (len < sizeof BANNER - 1) return false;
  for (size_t i = 0; i < sizeof BANNER - 1; i++) {
    char ch = line[i];
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (ch != BANNER[i]) return false;
  }
  return true;
}

/* The decoder gave up on the current block, having read up to `*off` (the
 * end of the offending line). The block is dropped and the scan goes on
 * with a fresh decoder, which also forgets the bytes of the bad block that
 * it still held. When the offending line opens the next block (a block cut
 * short runs into the next one), that line is read again so the next block
 * is not lost with the bad one. */
static void skip_bad_block(pem_scan *s, const char *text, size_t *off) {
  if (vt_verbose()) fprintf(stderr, "vt_http_tls: CA bundle certificate %u does not decode, skipped\n", s->blocks);
  vt_sink_free(&g_pem_sink);
  br_pem_decoder_init(&s->pc);
  s->inside = false;
  size_t end = *off;
  if (end == 0) return;
  size_t start = end - 1;
  while (start > 0 && text[start - 1] != '\n') start--;
  if (begin_line(text + start, end - start)) *off = start;
}

/* Pushes `len` bytes into the decoder and handles every event they raise,
 * draining until the decoder has nothing more to say. */
static void pem_feed(pem_scan *s, const char *text, size_t len) {
  size_t off = 0;
  for (;;) {
    size_t pushed = br_pem_decoder_push(&s->pc, text + off, len - off);
    off += pushed;
    int ev = br_pem_decoder_event(&s->pc);
    if (ev == BR_PEM_BEGIN_OBJ) {
      s->blocks++;
      vt_sink_free(&g_pem_sink);
      br_pem_decoder_setdest(&s->pc, vt_sink_append, &g_pem_sink);
      s->inside = true;
    } else if (ev == BR_PEM_END_OBJ) {
      vt_sink obj = g_pem_sink;
      g_pem_sink = vt_sink{};
      br_pem_decoder_setdest(&s->pc, nullptr, nullptr);
      s->inside = false;
      s->added += vt_add_der_cert(obj.data, obj.len);
      vt_sink_free(&obj);
    } else if (ev == BR_PEM_ERROR) {
      skip_bad_block(s, text, &off);
    } else if (off >= len || pushed == 0) {
      return;
    }
  }
}

/* Value of a base64 digit, or -1. */
static int b64_digit(unsigned char ch) {
  if (ch >= 'A' && ch <= 'Z') return ch - 'A';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
  if (ch >= '0' && ch <= '9') return ch - '0' + 52;
  if (ch == '+') return 62;
  if (ch == '/') return 63;
  return -1;
}

/* Decodes the body of a certificate block written the way every tool
 * writes one: LF-ended lines of whole groups of four base64 digits, padding
 * only at the very end, unused bits zero, at most VT_PEM_OBJ_MAX bytes. On any other shape
 * it returns -1 and the block is left to the PEM decoder, which is the
 * authority on odd text; on this shape both give the same bytes. Returns
 * the byte count written to `out` (VT_PEM_OBJ_MAX bytes). */
static long decode_plain_body(std::string_view body, unsigned char *out) {
  size_t n = 0, digits = 0, pad = 0;
  uint32_t acc = 0;
  if (body.empty() || body.back() != '\n') return -1;
  for (size_t i = 0; i < body.size(); i++) {
    unsigned char ch = static_cast<unsigned char>(body[i]);
    if (ch == '\n') {
      /* The decoder takes no group of four digits across a line end. */
      if (i == 0 || body[i - 1] == '\n' || digits % 4 != 0) return -1;
      continue;
    }
    int v = 0;
    if (ch == '=') {
      if (++pad > 2) return -1;
    } else if ((v = b64_digit(ch)) < 0 || pad > 0) {
      return -1;
    }
    acc = acc << 6 | static_cast<uint32_t>(v);
    if (++digits % 4 != 0) continue;
    if (n + 3 > VT_PEM_OBJ_MAX) return -1;
    out[n++] = static_cast<unsigned char>(acc >> 16);
    out[n++] = static_cast<unsigned char>(acc >> 8);
    out[n++] = static_cast<unsigned char>(acc);
    acc = 0;
  }
  if (digits == 0 || digits % 4 != 0) return -1;
  if (pad > 0) {
    /* The padded group was written out whole: take back its filler bytes,
     * which must be zero bits. */
    for (size_t k = 0; k < pad; k++)
      if (out[n - 1 - k] != 0) return -1;
    n -= pad;
  }
  return static_cast<long>(n);
}

/* What next_block found. */
const long BLOCK_DECODED = -2;

/* The next certificate block at or after `from` that starts a line and is,
 * byte for byte, one of the embedded bundle's (its entry is returned), or
 * plainly written (BLOCK_DECODED is returned, and its certificate's bytes
 * are in `der`, `*der_len`); its start and length go to `at` and `span`. -1
 * when there is none. */
static long next_block(std::string_view text, size_t from, size_t *at, size_t *span, unsigned char *der,
                       size_t *der_len) {
  for (;;) {
    size_t b = text.find(CERT_BEGIN, from);
    if (b == std::string_view::npos) return -1;
    size_t e = text.find(CERT_END, b + CERT_BEGIN.size());
    if (e == std::string_view::npos) return -1;
    /* Only the last BEGIN before an END can start a whole block; looking no
     * further back keeps the scan linear whatever the text. */
    b = text.substr(0, e).rfind(CERT_BEGIN);
    size_t end = e + CERT_END.size();
    from = end;
    if (b > 0 && text[b - 1] != '\n') continue;
    long i = vt_builtin_block_find(text.data() + b, end - b);
    long n = -1;
    if (i < 0) n = decode_plain_body(text.substr(b + CERT_BEGIN.size(), e - b - CERT_BEGIN.size()), der);
    if (i >= 0 || n >= 0) {
      *at = b;
      *span = end - b;
      if (i >= 0) return i;
      *der_len = static_cast<size_t>(n);
      return BLOCK_DECODED;
    }
  }
}

int vt_add_pem_mem(const char *text, size_t len) {
  if (text == nullptr) return -1;
  pem_scan s = {};
  br_pem_decoder_init(&s.pc);
  std::string_view all(text, len);
  /* The PEM decoder is slow (about a thousand instructions per character),
   * and bundle files on disk mostly repeat the embedded roots: those blocks
   * take their anchors from the build-time decoding instead, and other
   * plainly written certificate blocks are decoded here. The decoder
   * skipping a whole block between two lines is the same as it decoding the
   * block, so the text in between goes to it unchanged and in order. */
  size_t fed = 0, at = 0, span = 0, der_len = 0;
  unsigned char der[VT_PEM_OBJ_MAX];
  long found;
  while ((found = next_block(all, fed, &at, &span, der, &der_len)) != -1) {
    pem_feed(&s, text + fed, at - fed);
    if (s.inside) {
      /* An unfinished object runs into the block: the decoder decides. */
      pem_feed(&s, text + at, span);
    } else if (found == BLOCK_DECODED) {
      s.blocks++;
      s.added += vt_add_der_cert(der, der_len);
    } else {
      s.blocks++;
      s.added += vt_builtin_anchor_add(static_cast<size_t>(found));
    }
    fed = at + span;
  }
  pem_feed(&s, text + fed, len - fed);
  /* The decoder closes an object only at the line end after its END banner,
   * so text that stops right after the banner would lose its last
   * certificate without this one extra line end. */
  if (len == 0 || text[len - 1] != '\n') pem_feed(&s, "\n", 1);
  br_pem_decoder_setdest(&s.pc, nullptr, nullptr);
  vt_sink_free(&g_pem_sink);
  return s.added > 0 ? s.added : -1;
}

int vt_http_add_ca_pem(const char *pem, size_t len) {
  if (pem == nullptr || len == 0) return -1;
  return vt_add_pem_mem(pem, len);
}
