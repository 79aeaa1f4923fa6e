/* PEM text to trust anchors; see trust.h. */
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "http/trust.h"

namespace {

struct pem_scan {
  br_pem_decoder_context pc;
  int added;
  bool inside; /* the decoder is within an object */
  bool failed; /* a PEM syntax error ended the scan */
};

const std::string_view CERT_BEGIN = "-----BEGIN CERTIFICATE-----\n";
const std::string_view CERT_END = "-----END CERTIFICATE-----\n";

} // namespace

/* Turns one decoded PEM object into an anchor. 1 when one was added, 0
 * when the object was skipped. */
static int add_der(const unsigned char *der, size_t len) {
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
  return vt_anchor_append(dn.data, dn.len, BR_X509_TA_CA, pk) == 0 ? 1 : 0;
}

/* Pushes `len` bytes into the decoder and handles every event they raise,
 * draining until the decoder has nothing more to say. */
static void pem_feed(pem_scan *s, const char *text, size_t len) {
  size_t off = 0;
  while (!s->failed) {
    size_t pushed = br_pem_decoder_push(&s->pc, text + off, len - off);
    off += pushed;
    int ev = br_pem_decoder_event(&s->pc);
    if (ev == BR_PEM_BEGIN_OBJ) {
      vt_sink_free(&g_pem_sink);
      br_pem_decoder_setdest(&s->pc, vt_sink_append, &g_pem_sink);
      s->inside = true;
    } else if (ev == BR_PEM_END_OBJ) {
      vt_sink obj = g_pem_sink;
      g_pem_sink = vt_sink{};
      br_pem_decoder_setdest(&s->pc, nullptr, nullptr);
      s->inside = false;
      s->added += add_der(obj.data, obj.len);
      vt_sink_free(&obj);
    } else if (ev == BR_PEM_ERROR) {
      s->failed = true;
    } else if (off >= len || pushed == 0) {
      return;
    }
  }
}

/* The next certificate block at or after `from` that starts a line and is,
 * byte for byte, one of the embedded bundle's; its start and length go to
 * `at` and `span`. -1 when there is none. */
static long next_known_block(std::string_view text, size_t from, size_t *at, size_t *span) {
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
    if (i >= 0) {
      *at = b;
      *span = end - b;
      return i;
    }
  }
}

int vt_add_pem_mem(const char *text, size_t len) {
  if (text == nullptr) return -1;
  pem_scan s = {};
  br_pem_decoder_init(&s.pc);
  std::string_view all(text, len);
  /* Decoding is slow (tens of microseconds per certificate), and bundle
   * files on disk mostly repeat the embedded roots: those blocks take their
   * anchors from the build-time decoding instead. The decoder skipping a
   * whole block between two lines is the same as it decoding the block, so
   * the text in between goes to it unchanged and in order. */
  size_t fed = 0, at = 0, span = 0;
  long known;
  while (!s.failed && (known = next_known_block(all, fed, &at, &span)) >= 0) {
    pem_feed(&s, text + fed, at - fed);
    if (s.failed) break;
    if (s.inside) {
      /* An unfinished object runs into the block: the decoder decides. */
      pem_feed(&s, text + at, span);
    } else {
      s.added += vt_builtin_anchor_add(static_cast<size_t>(known));
    }
    fed = at + span;
  }
  if (!s.failed) pem_feed(&s, text + fed, len - fed);
  /* The decoder closes an object only at the line end after its END banner,
   * so text that stops right after the banner would lose its last
   * certificate without this one extra line end. */
  if (!s.failed && (len == 0 || text[len - 1] != '\n')) pem_feed(&s, "\n", 1);
  br_pem_decoder_setdest(&s.pc, nullptr, nullptr);
  vt_sink_free(&g_pem_sink);
  return s.added > 0 ? s.added : -1;
}

int vt_http_add_ca_pem(const char *pem, size_t len) {
  if (pem == nullptr || len == 0) return -1;
  return vt_add_pem_mem(pem, len);
}
