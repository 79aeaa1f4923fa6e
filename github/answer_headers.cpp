/* The names of the answer headers hints read; see answer_headers.h. */
#include "github/answer_headers.h"

static const char *const HEADER_NAMES[GH_HDR_COUNT] = {
    "X-GitHub-SSO",
    "X-RateLimit-Remaining",
    "X-RateLimit-Reset",
    "X-RateLimit-Resource",
    "X-Accepted-GitHub-Permissions",
    "X-Accepted-OAuth-Scopes",
    "X-OAuth-Scopes",
};

const char *gh_hint_header_name(gh_hint_header which) {
  return which >= 0 && which < GH_HDR_COUNT ? HEADER_NAMES[which] : "";
}
