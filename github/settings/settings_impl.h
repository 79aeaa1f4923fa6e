/* Inside the settings page and its JSON API. */
#pragma once
#include "github/settings/settings.h"

/* The page document with its two theme markers (0x01 head, 0x02 handoff). */
extern const char SETTINGS_PAGE[];
extern const unsigned long SETTINGS_PAGE_LEN;

/* Writes the status document (ok, id, version, api_base, has_token, user
 * when GitHub names the token's owner, connector_dir when available,
 * tls_insecure_env, read_only, read_only_env, read_only_stored) behind a
 * 200 JSON header. Returns 0. */
int api_status(const vt_plugin_info *info);

/* Asks GitHub who owns the configured token and writes the outcome as a
 * 200 JSON answer ("ok" false for a failed test). Returns 0. */
int api_test(void);

/* Stores a token, an API base and/or the read-only switch from the JSON body and answers with the
 * fresh status document (0), or writes an error answer (1). The query
 * string is never read: a link could carry one. */
int api_save(const vt_plugin_info *info, const char *body);

/* Answers a save or clear by what gh_config_save returned (`rc`, never -2):
 * the status (api_status) once it is stored, else 503 while the settings
 * are busy, 500 with no connector directory or an unreadable config.json,
 * and 500 "`what` at PATH" naming the file a failed write went to. */
int settings_saved(const vt_plugin_info *info, int rc, const char *what);

/* Fills `dst` (256 bytes) with the field `name`: the string member of that
 * name in a JSON object body (even when empty), else "". */
void field(const char *body, const char *name, char *dst);

/* The answer to a save or clear that settings_change_allowed refuses. */
#define SETTINGS_CHANGE_REFUSED "settings change refused: use the settings page"

/* Whether the CGI request may change the stored settings: a POST, whose
 * CONTENT_TYPE, when present, starts with "application/json" (ignoring
 * case), and whose HTTP_SEC_FETCH_SITE, when present, is "same-origin" or
 * "none". Another site's page cannot send such a request through the
 * user's browser without this server's consent, which it never gives. */
bool settings_change_allowed(void);

/* Writes the tools document: "ok" true and one object per tool row with
 * name, description and the parsed input schema. Returns 0. */
int api_tools(void);
