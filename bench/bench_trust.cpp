/* Cost of filling the trust store: the one-time load a process pays before
 * its first handshake, with no bundle file and with the system's bundle
 * (which mostly repeats the embedded roots), beside decoding the embedded
 * bundle's PEM text for real, which is what the load would cost without the
 * build-time decoding. Target for the load: at most 2 ms. */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "http/trust/trust.h"

static void reset_store() {
  for (size_t i = 0; i < g_anchor_count; i++) {
    free(g_anchors[i].dn);
    free(g_anchors[i].key1);
    free(g_anchors[i].key2);
  }
  memset(g_anchors, 0, sizeof g_anchors);
  g_anchor_count = 0;
  g_env_ca_loaded = 0;
  g_insecure_anchor_idx = -1;
}

static void BM_OneTimeLoad(benchmark::State &state) {
  setenv("VT_CA_BUNDLE", "/nonexistent/vt-bench-bundle.pem", 1);
  for (auto _ : state) {
    vt_load_env_ca();
    benchmark::DoNotOptimize(g_anchor_count);
    state.PauseTiming();
    if (g_anchor_count != VT_CA_BUNDLE_CERTS) state.SkipWithError("wrong anchor count");
    reset_store();
    state.ResumeTiming();
  }
  state.counters["anchors"] = static_cast<double>(VT_CA_BUNDLE_CERTS);
}
BENCHMARK(BM_OneTimeLoad)->Unit(benchmark::kMillisecond);

static void BM_OneTimeLoadWithSystemBundle(benchmark::State &state) {
  unsetenv("VT_CA_BUNDLE");
  for (auto _ : state) {
    vt_load_env_ca();
    benchmark::DoNotOptimize(g_anchor_count);
    state.PauseTiming();
    state.counters["anchors"] = static_cast<double>(g_anchor_count);
    reset_store();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OneTimeLoadWithSystemBundle)->Unit(benchmark::kMillisecond);

/* CR LF line ends never match an embedded block, so every certificate goes
 * through the PEM and X.509 decoders. */
static void BM_DecodeBundlePem(benchmark::State &state) {
  std::string text;
  for (const char *p = VT_CA_BUNDLE_PEM; *p; p++)
    text += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
  for (auto _ : state) {
    int n = vt_add_pem_mem(text.data(), text.size());
    benchmark::DoNotOptimize(n);
    state.PauseTiming();
    reset_store();
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_DecodeBundlePem)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
