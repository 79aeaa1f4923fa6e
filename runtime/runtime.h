/*
 * The plugin runtime: entry dispatch, request input (query string, body, node
 * password), whole-file reads and JSON output on standard output.
 */
#pragma once
#include <cstddef>

#include <yyjson.h>

#include "runtime/plugin.h"

/* ---- entry and mode dispatch ---- */

/* Page callback: descriptor copy, query text (never NULL, "" when absent),
 * embedded flag (0/1), theme ("light" or "dark"). Returns the exit status. */
typedef int (*vt_page_fn)(const vt_plugin_info *info, const char *query, int embedded,
                          const char *theme);
/* API callback: descriptor copy, query text (never NULL), action name (never
 * NULL, maybe ""), request body (heap text owned by vt_main, or NULL). */
typedef int (*vt_api_fn)(const vt_plugin_info *info, const char *query, const char *action,
                         const char *body);

/* Longest action name kept (bytes, terminator included). */
#define VT_ACTION_MAX 64
/* Longest embed value kept (bytes, terminator included). */
#define VT_EMBED_MAX 16

/* The MCP modes that --schema and --mcp start (the MCP server's
 * vt_mcp_schema and vt_mcp_serve). The entry point hands them over, so the
 * runtime needs nothing from the layers above it. */
struct vt_mcp_modes {
  int (*schema)(const vt_plugin_info *info, const vt_tool *tools, int count);
  int (*serve)(const vt_plugin_info *info, const vt_tool *tools, int count);
};

/* The toolkit dispatcher: metadata (VT_PLUGIN_META, --meta), schema and MCP
 * flags with no table (through `mcp`; NULL: those flags select nothing), then
 * CGI routing to `api` or `page` (either may be NULL). Returns the status of
 * the mode it ran. When the process runs as a CGI program (GATEWAY_INTERFACE
 * set), command-line arguments select no mode: a web server may pass parts
 * of the query string as arguments. */
int vt_main(int argc, char **argv, const vt_plugin_info *info, vt_page_fn page, vt_api_fn api,
            const vt_mcp_modes *mcp);

/* 1 when an argument after the program name equals `flag` exactly, else 0. */
int vt_has_flag(int argc, char **argv, const char *flag);

/* 1 when the process was started by a web server as a CGI program. */
int vt_is_cgi(void);

/* Standard streams in binary mode (no line-ending translation). */
void vt_stdio_binary(void);

/* A write to a closed pipe or socket becomes an error return instead of a
 * signal that ends the process. */
void vt_ignore_sigpipe(void);

/* Writes the metadata document of `info` (completed on a copy) as one line
 * on standard output. Returns 0. */
int vt_meta_emit(const vt_plugin_info *info);

/* ---- request input ---- */

/* Decodes parameter `name` of a raw query string into `out` ("+" is space,
 * %XX a byte, cut to out_size - 1). 1 when present (also with an empty
 * value), 0 otherwise with `out` "". A parameter without "=" never matches. */
int vt_query_get(const char *query, const char *name, char *out, size_t out_size);

/* `out` holding the parameter when present and non-empty, else `fallback`
 * (or ""). Returns `out`. */
char *vt_query_or(const char *query, const char *name, char *out, size_t out_size,
                  const char *fallback);

/* "light" or "dark" from the `theme` parameter, else from `fallback`
 * ("light" only when it says so, ignoring case). Constant texts. */
const char *vt_theme_from_query(const char *query, const char *fallback);

/* 1 when both texts are present and equal ignoring ASCII case, else 0. */
int vt_ieq(const char *a, const char *b);

/* The request body as a heap text (caller frees), from POST_BODY_FILE (at
 * most 16 MiB) or CONTENT_LENGTH bytes of standard input (at most 8 MiB);
 * NULL when there is none or it cannot be read. */
char *vt_read_body(void);

/* Largest body read from standard input. */
#define VT_BODY_STDIN_MAX 8388608L
/* Largest file read whole (and body read from POST_BODY_FILE). */
#define VT_FILE_MAX 16777216L

/* Returns when the request carries the node password (or none is set);
 * otherwise writes the 401 answer and ends the process with status 0. The
 * comparison takes the same time whatever the bytes. */
void vt_require_node_auth(void);

/* BOT_PASSWORD when set and non-empty, else NULL. */
const char *vt_node_password(void);

/* Reads a whole file (binary, at most 16 MiB) into a NUL-terminated heap
 * text (caller frees). `len` (may be NULL) gets its string length. 1 read; 0
 * cannot be opened (nothing allocated); -1 too large or read error. */
int vt_read_file(const char *path, char **text, size_t *len);

/* As vt_read_file, but `count` (may be NULL) gets the number of bytes read,
 * NUL bytes included, so a caller can tell a file that holds one. */
int vt_read_file_bytes(const char *path, char **text, size_t *count);

/* ---- JSON output ---- */

/* Writes the document compactly as one line ("\n" included) on standard
 * output, whole: retried when interrupted, waited on while a non-blocking
 * output is full, and nothing more once the output has failed for good. The
 * fixed serialize-failed line stands in when there is no root or it cannot be
 * serialised. */
void vt_print_json_doc(yyjson_mut_doc *doc);
