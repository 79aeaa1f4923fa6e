/*
 * The MCP tool server on the standard streams (JSON-RPC 2.0, one request per
 * line) and the tool schema printer.
 */
#pragma once
#include <yyjson.h>

#include "runtime/plugin.h"

/* Size of the result buffer handed to a tool handler. */
#define VT_MCP_OUT_SIZE 65536
/* Size of the error buffer handed to a tool handler. */
#define VT_MCP_ERR_SIZE 512
/* First size of the line buffer; it doubles as a line needs. */
#define VT_MCP_LINE_FIRST 256
/* Most bytes taken from standard input by one read. */
#define VT_MCP_READ_MAX 65536

/* Answers request lines from standard input until it ends, each one as soon
 * as its line feed has arrived (the input stays open between requests).
 * `tools` may be NULL with count 0. Returns 0 at end of input, 1 when memory
 * for a line cannot be obtained. */
int vt_mcp_serve(const vt_plugin_info *info, const vt_tool *tools, int count);

/* Answers one request line (NUL-terminated, no line feed). `responded` (may
 * be NULL) gets 1 when a response line was written. Returns 0, or -1 when the
 * line is empty or not valid JSON (nothing written). */
int vt_mcp_handle_line(const vt_plugin_info *info, const vt_tool *tools, int count,
                       const char *line, int *responded);

/* Writes {"tools":[...]} as one line. `info` is not used. Returns 0. */
int vt_mcp_schema(const vt_plugin_info *info, const vt_tool *tools, int count);

/* The tool list shared by tools/list and the schema document, built in `doc`. */
yyjson_mut_val *tool_defs(yyjson_mut_doc *doc, const vt_tool *tools, int count);

/* Adds "id" to `response` from the request's id: integers, strings and null
 * are copied; reals, booleans, arrays, objects and an absent id add nothing. */
void copy_id(yyjson_mut_doc *doc, yyjson_mut_val *response, yyjson_val *id);

/* Names `fn` (NULL: none) to run after an `initialize` request has been
 * answered, once the server has caught up with its input and would wait
 * for the client's next line: the client has just started the session and
 * spends a while on its own work before it calls a tool. Lines already
 * waiting, and the end of the input, are handled first, so a session whose
 * input ends there never runs it. `fn` runs on the thread that answers, so
 * it must return at once. */
void vt_mcp_on_initialized(void (*fn)(void));

/* Notes that an `initialize` answer is out (the line handler calls it). */
void vt_mcp_initialized(void);

/* 1 when an `initialize` answer was noted and its function has not run. */
int vt_mcp_idle_due(void);

/* Runs the noted function once (the loop calls it when no input waits). */
void vt_mcp_idle(void);
