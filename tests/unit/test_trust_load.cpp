#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "http/internal.h"
#include "http/trust/trust.h"
#include "platform/proc.h"
#include "trust_fixtures.h"

namespace {

/* Writes `size` bytes (the text, then padding of line ends) into a fresh
 * temporary file and returns its path; the child that made it removes it. */
std::string bundle_file(const std::string &text, size_t size) {
  std::filesystem::path p = std::filesystem::temp_directory_path() /
                            ("vt-trust-" + std::to_string(plat_getpid()) + ".pem");
  FILE *f = fopen(p.string().c_str(), "wb");
  if (f == nullptr) return "";
  std::string padded = text;
  if (padded.size() < size) padded.append(size - padded.size(), '\n');
  fwrite(padded.data(), 1, padded.size(), f);
  fclose(f);
  return p.string();
}

/* Loads with VT_CA_BUNDLE naming a file of `size` bytes that starts with two
 * certificates; returns the anchors beyond the embedded ones. */
size_t extra_anchors_from_file_of(size_t size) {
  std::string path = bundle_file(bundle_block(3) + bundle_block(4), size);
  setenv("VT_CA_BUNDLE", path.c_str(), 1);
  vt_load_env_ca();
  std::filesystem::remove(path);
  return g_anchor_count - VT_CA_BUNDLE_CERTS;
}

} // namespace

TEST(TrustLoad, MissingBundleFileAddsOnlyTheEmbeddedRoots) {
  IN_FRESH_PROCESS({
    setenv("VT_CA_BUNDLE", "/nonexistent/dir/bundle.pem", 1);
    vt_load_env_ca();
    CHILD_CHECK(g_env_ca_loaded == 1);
    /* The system bundles are not tried when the named file is missing. */
    CHILD_CHECK(g_anchor_count == VT_CA_BUNDLE_CERTS);
    CHILD_CHECK(std::string(vt_trust_bundle_error()) ==
                "CA bundle VT_CA_BUNDLE=/nonexistent/dir/bundle.pem could not be read");
  });
}

TEST(TrustLoad, BundleFileAddsItsCertificatesAfterTheEmbeddedOnes) {
  IN_FRESH_PROCESS({
    CHILD_CHECK(extra_anchors_from_file_of(0) == 2);
    CHILD_CHECK(g_anchors[VT_CA_BUNDLE_CERTS].ta.dn.len == VT_CA_BUILTIN[3].dn_len);
    CHILD_CHECK(vt_trust_bundle_error() == nullptr);
  });
}

TEST(TrustLoad, FileOfTheLargestAcceptedSizeIsRead) {
  IN_FRESH_PROCESS({ CHILD_CHECK(extra_anchors_from_file_of(VT_CA_FILE_MAX) == 2); });
}

TEST(TrustLoad, FileOf4MiBOrMoreIsIgnored) {
  IN_FRESH_PROCESS({
    CHILD_CHECK(extra_anchors_from_file_of(VT_CA_FILE_MAX + 1) == 0);
    CHILD_CHECK(std::string(vt_trust_bundle_error()).find(" could not be read") != std::string::npos);
  });
}

TEST(TrustLoad, EmptyFileAddsNothing) {
  IN_FRESH_PROCESS({
    std::string path = bundle_file("", 0);
    setenv("VT_CA_BUNDLE", path.c_str(), 1);
    vt_load_env_ca();
    std::filesystem::remove(path);
    CHILD_CHECK(g_anchor_count == VT_CA_BUNDLE_CERTS);
    CHILD_CHECK(std::string(vt_trust_bundle_error()) == "CA bundle VT_CA_BUNDLE=" + path + " holds no certificate");
  });
}

TEST(TrustLoad, DirectoryInsteadOfAFileAddsNothing) {
  IN_FRESH_PROCESS({
    setenv("VT_CA_BUNDLE", std::filesystem::temp_directory_path().string().c_str(), 1);
    vt_load_env_ca();
    CHILD_CHECK(g_anchor_count == VT_CA_BUNDLE_CERTS);
    CHILD_CHECK(vt_trust_bundle_error() != nullptr);
  });
}

TEST(TrustLoad, RunsOnlyOnce) {
  IN_FRESH_PROCESS({
    setenv("VT_CA_BUNDLE", "/nonexistent/bundle.pem", 1);
    vt_load_env_ca();
    vt_load_env_ca();
    CHILD_CHECK(g_anchor_count == VT_CA_BUNDLE_CERTS);
  });
}

TEST(TrustLoad, EmptyVariableFallsBackToTheSystemBundle) {
  const char *system = "/etc/ssl/certs/ca-certificates.crt";
  if (!std::filesystem::exists(system)) GTEST_SKIP() << system << " is not on this machine";
  IN_FRESH_PROCESS({
    setenv("VT_CA_BUNDLE", "", 1);
    vt_load_env_ca();
#ifdef _WIN32
    /* On Windows that path names a folder on the current drive, which any
     * user may create: never a source of roots. */
    CHILD_CHECK(g_anchor_count == VT_CA_BUNDLE_CERTS);
#else
    CHILD_CHECK(g_anchor_count > VT_CA_BUNDLE_CERTS);
#endif
    CHILD_CHECK(vt_trust_bundle_error() == nullptr);
  });
}
