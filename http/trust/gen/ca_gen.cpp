/*
 * Build-time generator of the embedded root bundle.
 *
 * Usage: vt_ca_gen OUT.cpp LIST
 * LIST names one PEM file a line. Every certificate in them that the TLS
 * library can use as a trust anchor (RSA or EC key, at most 8,192 bytes) goes
 * into the bundle twice: as PEM text (`VT_CA_BUNDLE_PEM`, LF line ends) and as
 * the anchor already decoded (`VT_CA_BUILTIN`), because decoding the PEM
 * and X.509 at run time costs tens of milliseconds per process start while
 * copying decoded anchors costs microseconds. Certificates the library
 * cannot use are left out of both, so the two always agree.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <bearssl.h>

namespace {

struct anchor {
  std::string pem;
  std::vector<unsigned char> dn, key1, key2;
  int key_type = 0;
  int curve = 0;
  unsigned flags = 0;
};

void append_bytes(void *ctx, const void *src, size_t len) {
  auto *v = static_cast<std::vector<unsigned char> *>(ctx);
  const auto *p = static_cast<const unsigned char *>(src);
  v->insert(v->end(), p, p + len);
}

bool read_file(const char *path, std::string &out) {
  FILE *f = fopen(path, "rb");
  if (f == nullptr) return false;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  fclose(f);
  return true;
}

/* Decodes one DER certificate into `a`; false when it is not usable. */
bool decode_cert(const std::vector<unsigned char> &der, anchor &a) {
  if (der.empty() || der.size() > 8192) return false;
  br_x509_decoder_context dc;
  br_x509_decoder_init(&dc, append_bytes, &a.dn);
  br_x509_decoder_push(&dc, der.data(), der.size());
  const br_x509_pkey *pk = br_x509_decoder_get_pkey(&dc);
  if (pk == nullptr || a.dn.empty()) return false;
  /* The flag the run-time decoding of the same block would give. */
  a.flags = br_x509_decoder_isCA(&dc) ? BR_X509_TA_CA : 0;
  a.key_type = pk->key_type;
  if (pk->key_type == BR_KEYTYPE_RSA) {
    a.key1.assign(pk->key.rsa.n, pk->key.rsa.n + pk->key.rsa.nlen);
    a.key2.assign(pk->key.rsa.e, pk->key.rsa.e + pk->key.rsa.elen);
    return true;
  }
  if (pk->key_type == BR_KEYTYPE_EC) {
    a.curve = pk->key.ec.curve;
    a.key1.assign(pk->key.ec.q, pk->key.ec.q + pk->key.ec.qlen);
    return true;
  }
  return false;
}

/* The certificate blocks of a PEM text, each with LF line ends. */
std::vector<std::string> cert_blocks(const std::string &text) {
  std::vector<std::string> blocks;
  std::string block;
  bool inside = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    if (line == "-----BEGIN CERTIFICATE-----") {
      inside = true;
      block.clear();
    }
    if (inside) block += line + "\n";
    if (inside && line == "-----END CERTIFICATE-----") {
      blocks.push_back(block);
      inside = false;
    }
  }
  return blocks;
}

bool pem_to_der(const std::string &pem, std::vector<unsigned char> &der) {
  br_pem_decoder_context pc;
  br_pem_decoder_init(&pc);
  size_t off = 0;
  int ends = 0;
  for (;;) {
    size_t n = br_pem_decoder_push(&pc, pem.data() + off, pem.size() - off);
    off += n;
    int ev = br_pem_decoder_event(&pc);
    if (ev == BR_PEM_BEGIN_OBJ)
      br_pem_decoder_setdest(&pc, append_bytes, &der);
    else if (ev == BR_PEM_END_OBJ)
      ends++;
    else if (ev == BR_PEM_ERROR)
      return false;
    else if (off >= pem.size() || n == 0)
      break;
  }
  return ends == 1;
}

void put_bytes(FILE *out, const std::vector<unsigned char> &v) {
  for (size_t i = 0; i < v.size(); i++)
    fprintf(out, "%s0x%02x,", i % 16 == 0 ? "\n    " : "", v[i]);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: vt_ca_gen OUT.cpp LIST\n");
    return 2;
  }
  std::string list;
  if (!read_file(argv[2], list)) {
    fprintf(stderr, "vt_ca_gen: cannot read %s\n", argv[2]);
    return 1;
  }
  std::vector<anchor> anchors;
  size_t skipped = 0;
  size_t pos = 0;
  while (pos < list.size()) {
    size_t eol = list.find('\n', pos);
    if (eol == std::string::npos) eol = list.size();
    std::string path = list.substr(pos, eol - pos);
    pos = eol + 1;
    if (path.empty()) continue;
    std::string text;
    if (!read_file(path.c_str(), text)) {
      fprintf(stderr, "vt_ca_gen: cannot read %s\n", path.c_str());
      return 1;
    }
    for (const std::string &block : cert_blocks(text)) {
      anchor a;
      std::vector<unsigned char> der;
      if (!pem_to_der(block, der) || !decode_cert(der, a)) {
        skipped++;
        continue;
      }
      a.pem = block;
      anchors.push_back(std::move(a));
    }
  }
  if (anchors.empty()) {
    fprintf(stderr, "vt_ca_gen: no usable certificate in the inputs\n");
    return 1;
  }

  std::string tmp = std::string(argv[1]) + ".tmp";
  FILE *out = fopen(tmp.c_str(), "wb");
  if (out == nullptr) {
    fprintf(stderr, "vt_ca_gen: cannot write %s\n", tmp.c_str());
    return 1;
  }
  fprintf(out,
          "/* Generated at build time by vt_ca_gen from the distribution's public roots"
          " (%zu used, %zu unusable left out). */\n#include \"http/trust/trust.h\"\n\n",
          anchors.size(), skipped);
  size_t pem_len = 0;
  std::vector<size_t> pem_offsets;
  fprintf(out, "const char VT_CA_BUNDLE_PEM[] =\n");
  for (const anchor &a : anchors) {
    size_t start = 0;
    while (start < a.pem.size()) {
      size_t eol = a.pem.find('\n', start);
      fprintf(out, "    \"%s\\n\"\n", a.pem.substr(start, eol - start).c_str());
      start = eol + 1;
    }
    pem_offsets.push_back(pem_len);
    pem_len += a.pem.size();
  }
  fprintf(out, ";\nconst size_t VT_CA_BUNDLE_PEM_LEN = %zu;\n", pem_len);
  fprintf(out, "const size_t VT_CA_BUNDLE_CERTS = %zu;\n\n", anchors.size());

  fprintf(out, "const unsigned char VT_CA_BUILTIN_BYTES[] = {");
  size_t off = 0;
  std::vector<size_t> offsets;
  for (const anchor &a : anchors) {
    for (const auto *v : {&a.dn, &a.key1, &a.key2}) {
      offsets.push_back(off);
      put_bytes(out, *v);
      off += v->size();
    }
  }
  fprintf(out, "\n    0};\n\nconst vt_ca_builtin VT_CA_BUILTIN[] = {\n");
  for (size_t i = 0; i < anchors.size(); i++) {
    const anchor &a = anchors[i];
    fprintf(out, "    {%zu, %zu, %zu, %zu, %zu, %zu, %zu, %zu, %d, %d, %uu},\n", pem_offsets[i],
            a.pem.size(), offsets[3 * i], a.dn.size(), offsets[3 * i + 1], a.key1.size(),
            offsets[3 * i + 2], a.key2.size(), a.key_type, a.curve, a.flags);
  }
  fprintf(out, "};\n");
  if (fclose(out) != 0 || rename(tmp.c_str(), argv[1]) != 0) {
    fprintf(stderr, "vt_ca_gen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
