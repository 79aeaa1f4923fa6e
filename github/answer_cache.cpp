/* Answers kept for conditional requests; see answer_cache.h. */
#include "github/answer_cache.h"

#include <bearssl.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// One kept answer; `used` false marks a free slot, and `cost` is the bytes of base, target, ETag
// and body together.
struct entry {
  bool used;
  uint64_t stamp; /* last use: the smallest is the least recently used */
  char *base;
  char *target;
  unsigned char token[32];
  char etag[GH_ETAG_MAX + 1];
  int status;
  char *body;
  size_t cost;
};

// g_bytes stays the sum of `cost` over used entries; g_stamp only grows, each use taking the next
// value.
entry g_entries[GH_CACHE_MAX_ENTRIES];
size_t g_bytes;
uint64_t g_stamp;

/* The token's digest, told apart from no token at all. */
void token_digest(const gh_config *cfg, unsigned char out[32]) {
  br_sha256_context sc;
  br_sha256_init(&sc);
  // The leading flag byte keeps no token apart from any token string: no token hashes the byte 0,
  // while an empty token hashes 1 and then nothing.
  unsigned char has = cfg->has_token ? 1 : 0;
  br_sha256_update(&sc, &has, 1);
  if (has) br_sha256_update(&sc, cfg->token, strlen(cfg->token));
  br_sha256_out(&sc, out);
}

entry *find(const gh_config *cfg, const char *target) {
  unsigned char token[32];
  token_digest(cfg, token);
  for (entry &e : g_entries) {
    if (e.used && strcmp(e.target, target) == 0 && strcmp(e.base, cfg->api_base) == 0 &&
        memcmp(e.token, token, sizeof token) == 0)
      return &e;
  }
  return nullptr;
}

void forget(entry *e) {
  if (!e->used) return;
  // The total drops before the memset erases `cost`, keeping g_bytes equal to the used entries'
  // sum.
  g_bytes -= e->cost;
  free(e->base);
  free(e->target);
  free(e->body);
  memset(e, 0, sizeof *e);
}

entry *least_recent(void) {
  entry *old = nullptr;
  for (entry &e : g_entries)
    if (e.used && (!old || e.stamp < old->stamp)) old = &e;
  return old;
}

char *copy(const char *s, size_t n) {
  char *p = (char *)malloc(n + 1);
  if (p) {
    memcpy(p, s, n);
    p[n] = 0;
  }
  return p;
}

}  // namespace

int gh_cache_etag_usable(const char *etag) {
  if (!etag || !*etag) return 0;
  size_t n = 0;
  /* It goes back out as a header line: no control byte may ride along. */
  for (; etag[n]; n++)
    if ((unsigned char)etag[n] < 0x20 || (unsigned char)etag[n] > 0x7e || n >= GH_ETAG_MAX) return 0;
  // Blanks at either end are refused, so "\"abc\" " fails; a 256-byte ETag passes, but a 257-byte
  // one fails at index 256.
  return etag[0] != ' ' && etag[n - 1] != ' ';
}

int gh_cache_etag(const gh_config *cfg, const char *target, char *etag, size_t size) {
  if (size) etag[0] = 0;
  entry *e = find(cfg, target);
  // The terminator must fit too: a 10-byte ETag needs `size` of at least 11.
  if (!e || size <= strlen(e->etag)) return 0;
  memcpy(etag, e->etag, strlen(e->etag) + 1);
  return 1;
}

char *gh_cache_body(const gh_config *cfg, const char *target, int *status) {
  entry *e = find(cfg, target);
  if (!e) return nullptr;
  char *body = copy(e->body, strlen(e->body));
  if (!body) return nullptr;
  // Recency changes only once the copy has succeeded.
  e->stamp = ++g_stamp;
  *status = e->status;
  return body;
}

void gh_cache_store(const gh_config *cfg, const char *target, int status, const char *etag, const char *body) {
  // The old entry goes first whatever the new answer is, so a non-2xx or ETag-less answer drops it
  // and a stale body cannot return on a later 304.
  entry *old = find(cfg, target);
  if (old) forget(old);
  if (status < 200 || status > 299 || !gh_cache_etag_usable(etag) || !body) return;
  size_t base_len = strlen(cfg->api_base), target_len = strlen(target), body_len = strlen(body);
  size_t cost = base_len + target_len + strlen(etag) + body_len;
  // This check also lets the eviction loop below end: with every entry forgotten g_bytes is 0 and
  // `cost` fits.
  if (cost > GH_CACHE_MAX_BYTES) return;
  entry *slot = nullptr;
  for (entry &e : g_entries)
    if (!e.used) {
      slot = &e;
      break;
    }
  if (!slot) {
    slot = least_recent();
    forget(slot);
  }
  while (g_bytes + cost > GH_CACHE_MAX_BYTES) forget(least_recent());
  entry fresh = {};
  fresh.base = copy(cfg->api_base, base_len);
  fresh.target = copy(target, target_len);
  fresh.body = copy(body, body_len);
  // A failed copy leaves the target uncached, since its old entry is already gone.
  if (!fresh.base || !fresh.target || !fresh.body) {
    free(fresh.base);
    free(fresh.target);
    free(fresh.body);
    return;
  }
  fresh.used = true;
  fresh.stamp = ++g_stamp;
  token_digest(cfg, fresh.token);
  memcpy(fresh.etag, etag, strlen(etag) + 1);
  fresh.status = status;
  fresh.cost = cost;
  *slot = fresh;
  g_bytes += cost;
}

size_t gh_cache_entries(void) {
  size_t n = 0;
  for (const entry &e : g_entries) n += e.used ? 1 : 0;
  return n;
}

size_t gh_cache_bytes(void) { return g_bytes; }

void gh_cache_clear(void) {
  for (entry &e : g_entries) forget(&e);
}
