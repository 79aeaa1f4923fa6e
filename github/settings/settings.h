/*
 * github/settings/: the connector's settings page, its template and the
 * JSON API actions behind it (status, save, clear, test, tools). It uses
 * github/ itself, the tool table (github/tools) for the tools action, the
 * CGI helpers (cgi/) and the store (store/).
 *
 * This header: the two callbacks the entry point hands to vt_main when the
 * executable runs as a CGI program.
 */
#pragma once
#include "runtime/plugin.h"

/* The page callback: checks the node password (a wrong one has already been
 * answered with 401 and the process ended), then writes the settings page
 * behind a text/html CGI header. Uses none of its arguments: theme and
 * embedding are settled in the browser. Returns 0. */
int html_ui(const vt_plugin_info *info, const char *query, int embed, const char *theme);

/* The API callback: checks the node password, then answers the action
 * ("status", "save", "test", "tools", "clear") with one JSON document behind
 * a CGI header. `info` is the completed descriptor, `query` the raw query
 * string (never NULL), `action` the decoded action name, `body` the request
 * body or NULL (not freed here). Returns 0 when it wrote an answer document,
 * 1 when it wrote an error document. */
int json_api(const vt_plugin_info *info, const char *query, const char *action, const char *body);
