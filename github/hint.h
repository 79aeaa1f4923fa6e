/*
 * The "hint: " line after the error line of a failed GitHub answer: what
 * the user can do about it (a token permission, single sign-on, a spent
 * rate limit, a new token), read from the answer's status and the few
 * headers in which GitHub says why. Header values come from the server and
 * are untrusted: line-breaking and reordering characters become spaces
 * (gh_flatten_line), and each value is cut to
 * GH_HINT_SHOWN_MAX bytes on a character boundary before it is shown. No
 * other header is ever kept or shown.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "github/answer_headers.h"
#include "github/config.h"

/* The most bytes of one header value a hint shows. */
#define GH_HINT_SHOWN_MAX 200

/* Writes the hint for an answer of `status` to a call of `path` (the
 * request path, query included) made with `cfg`, at `now` (Unix seconds):
 * "hint: ..." without a line end, cut at out_size - 1 on a character
 * boundary. `headers` NULL counts as an answer without hint headers.
 * Returns 1 when a hint applies, 0 when none does (`out` then ""). */
int gh_error_hint(int status, const gh_answer_headers *headers, const gh_config *cfg, const char *path,
                  int64_t now, char *out, size_t out_size);

/* Replaces, in the `len` bytes at `s`, each character that could start a
 * line of its own or reorder the text around it by one space: ASCII
 * controls (CR and LF among them) and DEL, the C1 controls (U+0085 among
 * them), U+2028, U+2029, U+202A-U+202E and U+2066-U+2069. Server text
 * shown in an error or hint line goes through it, so only this program
 * ever starts a line there. Returns the new length (never more than
 * `len`); a NUL follows the text when it got shorter. */
size_t gh_flatten_line(char *s, size_t len);

/* ---- reading header values (hint_value.cpp) ---- */

/* Copies header value `raw` for showing: bytes that are not UTF-8 become
 * U+FFFD and the characters gh_flatten_line names spaces, spaces at either
 * end are dropped, and the rest is cut to `size` - 1 bytes (hints pass
 * GH_HINT_SHOWN_MAX + 1) without splitting a character. Returns 1 when it
 * was cut, else 0. NULL `raw` gives "". */
int gh_hint_value(const char *raw, char *out, size_t size);

/* 1 when the comma-separated scope lists `a` and `b` name a scope in
 * common, else 0. */
int gh_scopes_share(const char *a, const char *b);

/* 1 when `url` may be shown as the place to authorise a token for single
 * sign-on: an https URL without user information whose host is the API
 * base's own host, or that host without a leading "api." (the public API
 * at api.github.com signs on at github.com), on the base's port (443 when
 * the base names none). Else 0. */
int gh_sso_url_ok(const char *url, const char *api_base);
