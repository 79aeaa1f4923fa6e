/* Certificates for the trust-store tests, taken from the embedded bundle so
 * that no key material is committed with the tests. */
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "http/trust/trust.h"

/* Runs the body in a child process started afresh (the "threadsafe" death
 * test style re-executes the test binary, so no trust state of this process
 * leaks in) and expects it to exit 0. Use CHILD_CHECK inside. */
template <class F> [[noreturn]] void run_then_exit(F body) {
  body();
  exit(0);
}
#define IN_FRESH_PROCESS(...)                                                                      \
  GTEST_FLAG_SET(death_test_style, "threadsafe");                                                  \
  EXPECT_EXIT((run_then_exit([&] { __VA_ARGS__; })), ::testing::ExitedWithCode(0), "")

#define CHILD_CHECK(cond)                                                                          \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #cond);                           \
      exit(1);                                                                                     \
    }                                                                                              \
  } while (0)

/* The `n`th certificate block of the embedded bundle, with its line ends. */
inline std::string bundle_block(size_t n) {
  std::string all(VT_CA_BUNDLE_PEM, VT_CA_BUNDLE_PEM_LEN);
  const std::string end = "-----END CERTIFICATE-----\n";
  size_t start = 0;
  for (size_t i = 0; i < n; i++) start = all.find(end, start) + end.size();
  size_t stop = all.find(end, start) + end.size();
  return all.substr(start, stop - start);
}

inline void collect(void *ctx, const void *src, size_t len) {
  auto *v = static_cast<std::vector<unsigned char> *>(ctx);
  v->insert(v->end(), static_cast<const unsigned char *>(src),
            static_cast<const unsigned char *>(src) + len);
}

/* DER bytes of one PEM block. */
inline std::vector<unsigned char> pem_der(const std::string &pem) {
  std::vector<unsigned char> der;
  br_pem_decoder_context pc;
  br_pem_decoder_init(&pc);
  size_t off = 0;
  for (;;) {
    size_t n = br_pem_decoder_push(&pc, pem.data() + off, pem.size() - off);
    off += n;
    int ev = br_pem_decoder_event(&pc);
    if (ev == BR_PEM_BEGIN_OBJ) br_pem_decoder_setdest(&pc, collect, &der);
    else if (ev == BR_PEM_END_OBJ || ev == BR_PEM_ERROR) break;
    else if (off >= pem.size()) break;
  }
  return der;
}

/* Index of the first bundle entry with this key shape, or -1. */
inline long builtin_with(int key_type, size_t key1_len) {
  for (size_t i = 0; i < VT_CA_BUNDLE_CERTS; i++)
    if (VT_CA_BUILTIN[i].key_type == key_type && VT_CA_BUILTIN[i].key1_len == key1_len)
      return static_cast<long>(i);
  return -1;
}

/* Base64 of `n` bytes of filler, in 64-character lines. */
inline std::string base64_lines(size_t n, unsigned char fill) {
  static const char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string flat;
  for (size_t i = 0; i < n; i += 3) {
    unsigned v = fill << 16 | fill << 8 | fill;
    size_t left = n - i;
    flat += A[(v >> 18) & 63];
    flat += A[(v >> 12) & 63];
    flat += left > 1 ? A[(v >> 6) & 63] : '=';
    flat += left > 2 ? A[v & 63] : '=';
  }
  std::string out;
  for (size_t i = 0; i < flat.size(); i += 64) out += flat.substr(i, 64) + "\n";
  return out;
}
