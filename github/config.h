/*
 * The connector configuration: the GitHub API base and the personal access
 * token, from defaults, config.json in the connector directory and the
 * environment (GITHUB_API_BASE, GITHUB_TOKEN), in rising precedence.
 */
#pragma once
#include <cstddef>
#include <cstdint>

/* The public GitHub REST API. */
#define GH_DEFAULT_API_BASE "https://api.github.com"
/* The connector whose directory holds config.json. */
#define GH_CONNECTOR "plugin_github"
#define GH_CONFIG_FILE "config.json"

/* The effective settings of one call; filled by gh_config_load. */
struct gh_config {
  char api_base[256]; /* normalised: scheme://host[:port][/path], no trailing slash */
  char token[256];    /* "" when there is none */
  int32_t has_token;  /* 1 when token is non-empty */
  int32_t read_only;  /* 1: the writing tools are turned off */
  int32_t read_only_env;    /* 1 when GITHUB_READ_ONLY decides read_only */
  int32_t read_only_stored; /* config.json's "read_only" (0 when absent) */
};

/* The environment variable that turns the writing tools off. */
#define GH_READ_ONLY_ENV "GITHUB_READ_ONLY"

/* Reads GITHUB_READ_ONLY: 1 with *on set when it holds a switch value (1,
 * true, yes, on / 0, false, no, off, in any letter case); 0 when it is unset
 * or empty (the stored setting decides); -1 for any other value. */
int gh_read_only_env(int *on);

/* Checks an API base. 0 with its normalised form (scheme://host, plus
 * ":port" when not the scheme's default, plus the path as written without
 * trailing slashes, as a GitHub Enterprise server's "/api/v3") in `out`, or
 * the default for a NULL or empty `text`; -1 with a reason in `err` (the URL
 * parser's message, "api base must be http(s)", "api base must not carry a
 * query", "api base path contains forbidden characters" for a space or
 * control byte in the path, or "api base too long" when the normalised form
 * exceeds 255 characters). A fragment is dropped. `out` and `err` may be
 * NULL or of size 0: nothing is written there. */
int gh_api_base_valid(const char *text, char *out, size_t out_size, char *err, size_t err_size);

/* Fills `cfg` from the default, then config.json, then the environment;
 * unusable values anywhere fall back silently, except a GITHUB_READ_ONLY
 * that is no switch value: it counts as on, since it was meant to say
 * something and on is the side that loses nothing. Always returns 0. */
int gh_config_load(gh_config *cfg);

/* Stores settings in config.json ("api_base", "token", "read_only" once it
 * has been set, "updated_utc"). NULL or "" `api_base`/`token` keep the
 * stored value; `clear` non-zero stores an empty token (after any new one);
 * `read_only` 0 or 1 stores that switch, -1 keeps the stored one. The
 * environment plays no part.
 * The stored file is read, merged and replaced under an exclusive lock, so
 * two saves at once both land. Returns 0 saved; -2 `api_base` rejected (the
 * file is untouched); -3 another process kept the file locked for
 * VT_LOCK_WAIT_MS (nothing written; VT_LOCK_BUSY_MESSAGE says so);
 * GH_SAVE_NO_DIR no connector directory is configured for a CGI program
 * (VT_DIR_REFUSED; nothing written); GH_SAVE_UNREADABLE config.json is there
 * but cannot be read or does not parse (nothing written over it); -1 the
 * file cannot be written (the old file stays whole). */
int gh_config_save(const char *api_base, const char *token, int clear, int read_only);

#define GH_SAVE_NO_DIR (-4)
#define GH_SAVE_UNREADABLE (-5)
/* What the settings page answers for those two. */
#define GH_NO_DIR_MESSAGE "no connector directory: set VT_CONNECTOR_DIR"
#define GH_UNREADABLE_MESSAGE "connector config unreadable: fix or delete config.json"
