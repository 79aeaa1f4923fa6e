/* The hint line after an upstream error line; see hint.h. */
#include <cstdio>
#include <cstring>

#include "github/buf.h"
#include "github/hint.h"

/* One header, cleaned for showing; `cut` tells whether it lost its end.
 * The array's size is the cut. */
struct shown {
  bool present = false;
  bool cut = false;
  // Room for GH_HINT_SHOWN_MAX bytes and the NUL. Passing this size to gh_hint_value is what sets
  // the cut.
  char text[GH_HINT_SHOWN_MAX + 1] = "";
};

static shown show(const gh_answer_headers *h, gh_hint_header which) {
  shown s;
  // An absent header, or NULL headers, gives present false and text "", so callers may test
  // text[0] alone.
  if (!h || !h->present[which]) return s;
  s.present = true;
  s.cut = gh_hint_value(h->value[which], s.text, sizeof s.text) != 0;
  return s;
}

static bool starts_with(const char *s, const char *prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

/* A decimal number of at most 12 digits and nothing else (a Unix time). */
static bool read_epoch(const char *s, int64_t *out) {
  size_t n = strlen(s);
  // At most 12 digits keeps v far inside int64_t, so the sum below cannot overflow.
  if (n == 0 || n > 12) return false;
  int64_t v = 0;
  for (size_t i = 0; i < n; i++) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

/* The URL of "required; url=URL" when it may be shown, else "". Returns
 * false when the header does not say sign-on is required. */
static bool sso_required(const shown &sso, const char *api_base, char *url, size_t url_size) {
  url[0] = 0;
  const char *s = sso.text;
  // The value must begin "required" and go on only with spaces, a ';' or its end; "requiredX" does
  // not count.
  if (strncmp(s, "required", 8) != 0) return false;
  const char *p = s + 8;
  while (*p == ' ') p++;
  if (*p && *p != ';') return false;
  // Each ';'-separated part is tried in turn. The first one starting "url=" gives the URL, with
  // trailing spaces trimmed, and the loop ends there.
  while (*p == ';') {
    p++;
    while (*p == ' ') p++;
    size_t len = strcspn(p, ";");
    if (starts_with(p, "url=")) {
      size_t ulen = len - 4;
      while (ulen && p[4 + ulen - 1] == ' ') ulen--;
      /* A URL that ran into the cut lost its end: pointing at a page that is
       * not GitHub's would be worse than pointing nowhere. */
      bool reaches_cut = p + len == s + strlen(s);
      // A URL too long for `url` is left out. The hint still names single sign-on, just without a
      // place.
      if (ulen < url_size && !(sso.cut && reaches_cut)) {
        memcpy(url, p + 4, ulen);
        url[ulen] = 0;
        // The URL is kept only when its host and port match the API base under gh_sso_url_ok's
        // rules.
        if (!gh_sso_url_ok(url, api_base)) url[0] = 0;
      }
      break;
    }
    p += len;
  }
  return true;
}

int gh_error_hint(int status, const gh_answer_headers *h, const gh_config *cfg, const char *path, int64_t now,
                  char *out, size_t out_size) {
  if (out && out_size) out[0] = 0;
  // `out` is cleared first, so every early return leaves "".
  if (!out || !out_size || !cfg) return 0;
  if (!path) path = "";
  char line[1024];
  line[0] = 0;

  shown sso = show(h, GH_HDR_SSO);
  char url[GH_HINT_SHOWN_MAX + 1];
  shown remaining = show(h, GH_HDR_RATE_REMAINING);
  shown reset = show(h, GH_HDR_RATE_RESET);
  shown permissions = show(h, GH_HDR_PERMISSIONS);
  shown accepted = show(h, GH_HDR_ACCEPTED_SCOPES);
  shown scopes = show(h, GH_HDR_SCOPES);
  int64_t reset_at = 0;

  // The branch order sets priority: single sign-on, then a spent rate limit, permissions, scopes,
  // then the 401 and 404 cases. Only the first match writes a line.
  if (sso.present && sso_required(sso, cfg->api_base, url, sizeof url)) {
    if (url[0])
      snprintf(line, sizeof line,
               "hint: an organisation requires single sign-on for this token; authorise it at %s", url);
    else
      snprintf(line, sizeof line, "hint: an organisation requires single sign-on for this token");
  } else if ((status == 403 || status == 429) && remaining.present && strcmp(remaining.text, "0") == 0 &&
             reset.present && read_epoch(reset.text, &reset_at)) {
    shown resource = show(h, GH_HDR_RATE_RESOURCE);
    // Seconds into the UTC day. For example, reset_at 90061 gives day 3661, shown as 01:01:01.
    int64_t day = reset_at % 86400;
    int64_t wait = reset_at - now;
    // Minutes are rounded up, so a wait of 61 s shows 2 min. A reset already past shows 0.
    int64_t minutes = wait > 0 ? (wait + 59) / 60 : 0;
    // Sized for " (", the cut text, ")" and the NUL.
    char named[GH_HINT_SHOWN_MAX + 4] = "";
    if (resource.text[0]) snprintf(named, sizeof named, " (%s)", resource.text);
    snprintf(line, sizeof line, "hint: rate limit reached%s; it resets at %02d:%02d:%02d UTC, in %lld min%s", named,
             (int)(day / 3600), (int)(day / 60 % 60), (int)(day % 60), (long long)minutes,
             cfg->has_token ? "" : " \xE2\x80\x94 a saved token raises the limit");
  } else if ((status == 403 || status == 404) && permissions.text[0]) {
    snprintf(line, sizeof line, "hint: the token needs these permissions: %s", permissions.text);
  } else if ((status == 403 || status == 404) && accepted.text[0] && scopes.present &&
             !gh_scopes_share(h->value[GH_HDR_ACCEPTED_SCOPES], h->value[GH_HDR_SCOPES])) {
    // The comparison uses the raw values, so a list longer than the shown cut is still compared
    // whole. Testing scopes.present, not text[0], lets a token with no scopes qualify, shown as
    // [].
    snprintf(line, sizeof line, "hint: the token has scopes [%s]; this call needs one of [%s]", scopes.text,
             accepted.text);
  } else if (status == 401 && cfg->has_token) {
    snprintf(line, sizeof line,
             "hint: GitHub refused the token (expired, revoked or mistyped); save a new one on the settings page");
  } else if (status == 401 && starts_with(path, "/search/code")) {
    snprintf(line, sizeof line, "hint: code search needs a token; save one on the settings page");
  } else if (status == 404 && cfg->has_token && starts_with(path, "/repos/")) {
    // Only with a token: without one, a 404 from a repository path gets no hint here.
    snprintf(line, sizeof line,
             "hint: the repository does not exist, or the token cannot see it (private repositories need access "
             "for this token)");
  }
  // The copy into `out` cuts at out_size - 1 without splitting a UTF-8 character. The result is 1
  // exactly when some branch wrote a line.
  gh_copy(out, out_size, line);
  return out[0] ? 1 : 0;
}
