/*
 * Answers kept for conditional requests. A long-lived process that reads
 * the same resource again sends the ETag of its last answer in
 * If-None-Match; GitHub then answers "304 Not Modified" without a body, and
 * such an answer does not count against the rate limit. The body shown is
 * the kept one, so a tool's text does not change.
 *
 * Entries are kept in this process's memory only, and each is filed under
 * the API base, the request target and a SHA-256 digest of the token (an
 * answer one token may see is never served to another, nor to no token).
 * Single-threaded: only the thread that makes GitHub calls uses it.
 */
#pragma once
#include <cstddef>

#include "github/config.h"

/* The most entries kept; the least recently used one makes room. */
#define GH_CACHE_MAX_ENTRIES 64
/* The most bytes kept, bodies, ETags and keys together. */
#define GH_CACHE_MAX_BYTES (4u * 1024u * 1024u)
/* The longest ETag kept (GitHub's are about 70 characters). */
#define GH_ETAG_MAX 256

/* Copies into `etag` (GH_ETAG_MAX + 1 bytes or more) the ETag kept for
 * `target` (path and query, starting with "/") under `cfg`'s API base and
 * token. 1 when an entry is kept, 0 when not (`etag` then ""). */
int gh_cache_etag(const gh_config *cfg, const char *target, char *etag, size_t size);

/* A heap copy (free() it) of the body kept for `target` under `cfg`, with
 * its status in *status, and the entry becomes the most recently used.
 * NULL when none is kept or memory is short. */
char *gh_cache_body(const gh_config *cfg, const char *target, int *status);

/* Files the final answer to a GET of `target` under `cfg`: a 2xx answer
 * with a usable ETag (printable ASCII, at most GH_ETAG_MAX bytes) replaces
 * the entry, evicting the least recently used ones beyond the bounds; any
 * other answer (another status, no ETag, one too long, a body that alone
 * exceeds the byte bound) drops it. `etag` NULL means the answer had none. */
void gh_cache_store(const gh_config *cfg, const char *target, int status, const char *etag, const char *body);

/* 1 when `etag` can be sent back in an If-None-Match line and kept. */
int gh_cache_etag_usable(const char *etag);

/* Number of entries and bytes kept now. */
size_t gh_cache_entries(void);
size_t gh_cache_bytes(void);

/* Forgets every entry. */
void gh_cache_clear(void);
