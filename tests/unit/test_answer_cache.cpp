/* The answers kept for conditional requests: what they are filed under,
 * which answers are kept or dropped, and the two bounds. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "github/answer_cache.h"

namespace {

// Builds a config whose has_token flag is set only for a non-empty token, so the empty-token case
// below is filed apart from a real one.
gh_config config(const char *base, const char *token) {
  gh_config c{};
  snprintf(c.api_base, sizeof c.api_base, "%s", base);
  snprintf(c.token, sizeof c.token, "%s", token);
  c.has_token = token[0] ? 1 : 0;
  return c;
}

const gh_config A = config("https://api.github.com", "ghp_a");

// The buffer is pre-filled with 'x' so that a miss which leaves it untouched fails the check: the
// result must be 1 exactly when an ETag was written, and 0 with an empty string otherwise.
std::string etag_of(const gh_config &cfg, const char *target) {
  char etag[GH_ETAG_MAX + 1];
  memset(etag, 'x', sizeof etag);
  int rc = gh_cache_etag(&cfg, target, etag, sizeof etag);
  EXPECT_EQ(rc, etag[0] ? 1 : 0);
  return etag;
}

std::string body_of(const gh_config &cfg, const char *target, int *status) {
  char *b = gh_cache_body(&cfg, target, status);
  std::string s = b ? b : "<none>";
  free(b);
  return s;
}

// The cache is process-wide state, so each test starts and ends with it empty.
class AnswerCache : public ::testing::Test {
 protected:
  void SetUp() override { gh_cache_clear(); }
  void TearDown() override { gh_cache_clear(); }
};

}  // namespace

TEST_F(AnswerCache, FiledUnderBaseTargetAndToken) {
  gh_cache_store(&A, "/repos/o/r", 200, "\"e1\"", "{\"a\":1}");
  EXPECT_EQ(etag_of(A, "/repos/o/r"), "\"e1\"");
  int status = 0;
  EXPECT_EQ(body_of(A, "/repos/o/r", &status), "{\"a\":1}");
  EXPECT_EQ(status, 200);
  // Each of these differs from the stored key in one part only (token, empty token, base, query
  // string, target case), and every one must miss.
  struct {
    gh_config cfg;
    const char *target;
  } others[] = {
      {config("https://api.github.com", "ghp_b"), "/repos/o/r"},
      {config("https://api.github.com", ""), "/repos/o/r"},
      {config("https://ghe.example/api/v3", "ghp_a"), "/repos/o/r"},
      {A, "/repos/o/r?x=1"},
      {A, "/repos/o/R"},
  };
  for (const auto &o : others) {
    SCOPED_TRACE(std::string(o.cfg.api_base) + " " + o.cfg.token + " " + o.target);
    EXPECT_EQ(etag_of(o.cfg, o.target), "");
    EXPECT_EQ(body_of(o.cfg, o.target, &status), "<none>");
  }
}

TEST_F(AnswerCache, WhichAnswersAreKept) {
  // long_tag is exactly GH_ETAG_MAX characters with its quotes; too_long is one more.
  const std::string long_tag = "\"" + std::string(GH_ETAG_MAX - 2, 'a') + "\"";
  const std::string too_long = "\"" + std::string(GH_ETAG_MAX - 1, 'a') + "\"";
  struct {
    int status;
    const char *etag;
    bool kept;
  } rows[] = {
      {200, "\"e\"", true},
      {200, "W/\"e\"", true},
      {201, "\"e\"", true},
      {299, "\"e\"", true},
      {304, "\"e\"", false},
      {404, "\"e\"", false},
      {500, "\"e\"", false},
      {199, "\"e\"", false},
      {200, nullptr, false},
      {200, "", false},
      {200, "\"e\x01\"", false},
      {200, "\"e\r\nX-Evil: 1\"", false},
      {200, "\"e\x7f\"", false},
      {200, "\"\xc3\xa9\"", false},
      {200, " \"e\"", false},
      {200, "\"e\" ", false},
      {200, long_tag.c_str(), true},
      {200, too_long.c_str(), false},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(std::to_string(r.status) + " " + (r.etag ? r.etag : "(none)"));
    gh_cache_clear();
    // Each row first stores an accepted answer under "/t", so a rejected store must also drop that
    // older answer, leaving no entries.
    gh_cache_store(&A, "/t", 200, "\"old\"", "old");
    gh_cache_store(&A, "/t", r.status, r.etag, "new");
    EXPECT_EQ(etag_of(A, "/t"), r.kept ? r.etag : "");
    EXPECT_EQ(gh_cache_entries(), r.kept ? 1u : 0u);
    // Counted bytes are target "/t" (2), the ETag, body "new" (3) and the base; for "\"e\"" and a
    // 22-character base that is 2 + 3 + 3 + 22 = 30.
    EXPECT_EQ(gh_cache_bytes(), r.kept ? 2 + strlen(r.etag) + 3 + strlen(A.api_base) : 0u);
  }
}

TEST_F(AnswerCache, EntryBoundEvictsTheLeastRecentlyUsed) {
  char target[32];
  for (int i = 0; i < GH_CACHE_MAX_ENTRIES; i++) {
    snprintf(target, sizeof target, "/t%d", i);
    gh_cache_store(&A, target, 200, "\"e\"", "b");
  }
  EXPECT_EQ(gh_cache_entries(), (size_t)GH_CACHE_MAX_ENTRIES);
  int status;
  // Reading /t0 makes /t1 the oldest, so storing /new must evict /t1 and keep /t0 and /t2.
  EXPECT_EQ(body_of(A, "/t0", &status), "b");  // used: no longer the oldest
  gh_cache_store(&A, "/new", 200, "\"e\"", "b");
  EXPECT_EQ(gh_cache_entries(), (size_t)GH_CACHE_MAX_ENTRIES);
  EXPECT_EQ(etag_of(A, "/t0"), "\"e\"");
  EXPECT_EQ(etag_of(A, "/t1"), "");
  EXPECT_EQ(etag_of(A, "/t2"), "\"e\"");
  EXPECT_EQ(etag_of(A, "/new"), "\"e\"");
}

TEST_F(AnswerCache, ByteBoundEvictsTheLeastRecentlyUsed) {
  // Each body is a third of the byte bound less this overhead, so three entries fit. After /t1 is
  // read, storing /t4 goes over the bound, and /t2, now the least recently used, is dropped.
  const size_t key = strlen(A.api_base) + 3 + 3;  /* base, "/tN", "\"e\"" */
  std::string third(GH_CACHE_MAX_BYTES / 3 - key, 'x');
  gh_cache_store(&A, "/t1", 200, "\"e\"", third.c_str());
  gh_cache_store(&A, "/t2", 200, "\"e\"", third.c_str());
  gh_cache_store(&A, "/t3", 200, "\"e\"", third.c_str());
  EXPECT_EQ(gh_cache_entries(), 3u);
  EXPECT_LE(gh_cache_bytes(), (size_t)GH_CACHE_MAX_BYTES);
  int status;
  body_of(A, "/t1", &status);
  gh_cache_store(&A, "/t4", 200, "\"e\"", "small but over the bound");
  EXPECT_EQ(etag_of(A, "/t2"), "");
  EXPECT_EQ(etag_of(A, "/t1"), "\"e\"");
  EXPECT_EQ(etag_of(A, "/t3"), "\"e\"");
  EXPECT_EQ(etag_of(A, "/t4"), "\"e\"");
  EXPECT_LE(gh_cache_bytes(), (size_t)GH_CACHE_MAX_BYTES);

  // One answer exactly at the bound takes the whole of it; one byte more
  // is never kept, and drops what was filed under its key.
  std::string whole(GH_CACHE_MAX_BYTES - key, 'y');
  // The body plus its key overhead equals GH_CACHE_MAX_BYTES, so this one entry evicts everything
  // else.
  gh_cache_store(&A, "/t5", 200, "\"e\"", whole.c_str());
  EXPECT_EQ(gh_cache_entries(), 1u);
  EXPECT_EQ(gh_cache_bytes(), (size_t)GH_CACHE_MAX_BYTES);
  whole += "y";
  gh_cache_store(&A, "/t5", 200, "\"e\"", whole.c_str());
  EXPECT_EQ(gh_cache_entries(), 0u);
  EXPECT_EQ(gh_cache_bytes(), 0u);
}

// "\"abc\"" has 5 characters and needs 6 bytes with its terminator; a 5-byte buffer gets 0 and an
// empty string.
TEST_F(AnswerCache, EtagCopyNeedsRoom) {
  gh_cache_store(&A, "/t", 200, "\"abc\"", "b");
  char small[5];
  EXPECT_EQ(gh_cache_etag(&A, "/t", small, sizeof small), 0);
  EXPECT_STREQ(small, "");
  char exact[6];
  EXPECT_EQ(gh_cache_etag(&A, "/t", exact, sizeof exact), 1);
  EXPECT_STREQ(exact, "\"abc\"");
}
