/*
 * What a failed GitHub answer says: its error line and the hint under it,
 * and the JSON GET that the reading tools make, which reports either. Over
 * the API call (api.h) and the hints (hint.h), which know nothing of each
 * other.
 */
#pragma once
#include <cstddef>

#include <yyjson.h>

#include "github/answer_headers.h"
#include "github/config.h"

/* Writes the one-line description of a failed answer into `out` (cut at
 * out_size - 1): "GitHub HTTP <status>: <message>" from the body's
 * "message", else from the first "errors" entry's "message", else
 * "GitHub HTTP <status>". Returns 0. */
int gh_upstream_error(const char *body, int status, char *out, size_t out_size);

/* GETs `path` and parses a 2xx answer. Returns the document (caller frees
 * it with yyjson_doc_free), or NULL with the transport message, the
 * upstream error line (with its hint line when one applies,
 * hint.h) or "GitHub returned a body that is not JSON" in `err`. */
yyjson_doc *api_get_json(const gh_config *cfg, const char *path, char *err, size_t err_size);

/* gh_upstream_error's line, then, when a hint applies at the current time
 * and room is left, a line feed and the hint (cut to fit on a character
 * boundary). An answer that no hint applies to gives exactly
 * gh_upstream_error's line. Returns 0. */
int gh_upstream_error_hint(const char *body, int status, const gh_answer_headers *headers, const gh_config *cfg,
                           const char *path, char *out, size_t out_size);
