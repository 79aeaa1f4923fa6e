/*
 * The one way to GitHub: a REST request with GitHub's versioned media type,
 * the connector's user agent and the token, one retry after a rate limit or
 * server error, and the error line for a failed answer.
 */
#pragma once
#include <cstddef>

#include <yyjson.h>

#include "github/config.h"

struct gh_answer_headers;

/* Time-out of each attempt of a call, all of its steps (connect,
 * handshake, request, body) together, in ms. */
#define GH_API_TIMEOUT_MS 20000
/* Longest wait before the retry, whatever Retry-After asks for. */
#define GH_RETRY_MAX_MS 5000
/* Wait before the retry when Retry-After gives no positive number. */
#define GH_RETRY_DEFAULT_MS 1000
/* A kept connection older than this is closed rather than reused. */
#define GH_IDLE_MAX_MS 30000
/* How long closing a kept connection may spend on its close-notify. */
#define GH_CLOSE_MS 500
#define GH_API_VERSION "2022-11-28"
#define GH_USER_AGENT "vantaro-bot-plugin-github/" VT_VERSION

/* Sends `method` ("GET" or "POST") to api_base + `path` (a path not starting
 * with "/" sends to api_base + "/") with `body` (may be NULL) and reads the
 * whole answer. A 429 answer, or a 5xx answer to a GET, is retried once
 * (a POST after a 5xx may already have acted), after the Retry-After
 * seconds (at most 5 s; 1 s when absent or not a positive number). Returns
 * 0 when an answer arrived, whatever its status: *status set and *body_out a
 * heap text the caller frees (never NULL, "" for no body). Returns -1 on a
 * transport failure with the reason in `err`; *body_out stays NULL and
 * *status 0. `status`, `body_out` and `err` must not be NULL. */
int gh_api_call(const gh_config *cfg, const char *method, const char *path, const char *body,
                int *status, char **body_out, char *err, size_t err_size);

/* gh_api_call that also keeps, in `headers` (NULL: not kept), the hint
 * headers of the answer it returns (github/hint.h); on -1 they are all
 * absent. */
int gh_api_call_hdr(const gh_config *cfg, const char *method, const char *path, const char *body,
                    int *status, char **body_out, gh_answer_headers *headers, char *err, size_t err_size);

/* 1 when api_base + `path` (a path starting with "/") makes a request target
 * the URL parser keeps whole, 0 when it would be cut at its path limit. */
int gh_api_target_fits(const gh_config *cfg, const char *path);

/* Lets GET calls keep one idle connection for the next call to the same
 * scheme, host, port and trust mode (on: 1), for a process that makes many
 * calls, such as the MCP server; off (the default) closes it and gives
 * every call a connection of its own with "Connection: close". A POST never
 * uses a kept connection. */
void gh_api_keep_connections(int on);

/* Closes the kept connection, if any (one still being opened in the
 * background is left to end with the process). */
void gh_api_drop_connection(void);

/* Lets GET calls keep the ETag and body of their answers in memory (on: 1)
 * and ask again with If-None-Match (github/answer_cache.h): an unchanged
 * resource then comes back as a 304 that costs no rate limit, and the kept
 * body stands in for it. Off (the default) forgets them all. */
void gh_api_remember_answers(int on);
