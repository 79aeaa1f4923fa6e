/* A temporary directory and a saved-and-restored environment for tests of
 * the connector directory and the configuration. */
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "portable.h"

class StoreEnv : public ::testing::Test {
 protected:
  std::filesystem::path tmp;
  std::filesystem::path cwd;
  std::map<std::string, std::string> saved;
  std::map<std::string, bool> had;

  /* Variables the storage and configuration code reads. */
  static constexpr const char *VARS[] = {"VT_CONNECTOR_DIR", "LOCALAPPDATA", "HOME", "USERPROFILE",
                                         "GITHUB_TOKEN", "GITHUB_API_BASE"};

  void SetUp() override {
    for (const char *v : VARS) {
      const char *cur = getenv(v);
      had[v] = cur != nullptr;
      if (cur) saved[v] = cur;
    }
    std::string made = test_temp_dir("vt-unit-");
    ASSERT_NE(made, "");
    tmp = made;
    cwd = std::filesystem::current_path();
    set("VT_CONNECTOR_DIR", (tmp / "conn").string());
    unset("GITHUB_TOKEN");
    unset("GITHUB_API_BASE");
  }

  void TearDown() override {
    std::filesystem::current_path(cwd);
    for (const char *v : VARS) {
      if (had[v])
        setenv(v, saved[v].c_str(), 1);
      else
        unsetenv(v);
    }
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
  }

  static void set(const char *name, const std::string &value) { setenv(name, value.c_str(), 1); }
  static void unset(const char *name) { unsetenv(name); }

  std::string conn() const { return (tmp / "conn").string(); }

  static std::string slurp(const std::filesystem::path &p) {
    FILE *f = fopen(p.string().c_str(), "rb");
    if (!f) return "<missing>";
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
  }

  static void spill(const std::filesystem::path &p, const std::string &s) {
    FILE *f = fopen(p.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(s.data(), 1, s.size(), f);
    fclose(f);
  }

  static unsigned mode_of(const std::filesystem::path &p) {
#ifdef _WIN32
    /* Windows keeps who may read a file in its DACL. */
    return test_private_mode(p.wstring().c_str(), std::filesystem::is_directory(p));
#else
    return (unsigned)std::filesystem::status(p).permissions() & 0777u;
#endif
  }

  /* Names in `dir` that look like temporary files of a whole-file write. */
  static std::vector<std::string> temp_files(const std::filesystem::path &dir) {
    std::vector<std::string> out;
    for (auto &e : std::filesystem::directory_iterator(dir))
      if (e.path().filename().string().find(".tmp.") != std::string::npos)
        out.push_back(e.path().filename().string());
    return out;
  }
};

/* Runs a block with a given umask and puts the old one back. */
struct UmaskScope {
  mode_t old;
  explicit UmaskScope(mode_t m) : old(umask(m)) {}
  ~UmaskScope() { umask(old); }
};
