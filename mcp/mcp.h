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

/* The protocol revisions this server speaks, oldest first. A session runs
 * at the revision of its last initialize; before one, at the oldest. */
#define VT_MCP_REVISION_FIRST "2024-11-05"
#define VT_MCP_REVISION_LATEST "2025-11-25"

/* Decides whether the table's tool `name` is offered in this process: 0
 * lists it and lets it run; non-zero leaves it out of tools/list and answers
 * a call with the reason written into `err` (NUL-terminated, cut to
 * err_size) as a tool error. */
typedef int (*vt_mcp_gate_fn)(const char *name, char *err, int err_size);

/* Sets the gate every tools/list and tools/call consults (NULL: every tool
 * of the table is offered, as without one). */
void vt_mcp_set_gate(vt_mcp_gate_fn gate);

/* Forgets the revision an initialize chose: the next lines are answered as
 * before any initialize. */
void vt_mcp_session_reset(void);

/* Answers request lines from standard input until it ends, each one as soon
 * as its line feed has arrived (the input stays open between requests).
 * `tools` may be NULL with count 0. Returns 0 at end of input, 1 when memory
 * for a line cannot be obtained. */
int vt_mcp_serve(const vt_plugin_info *info, const vt_tool *tools, int count);

/* Answers one request line (NUL-terminated, no line feed). A line holding a
 * JSON array is a batch: each element is answered as a line would be, and
 * the answers go out together as one array on one line (none when every
 * element is a notification; an empty array gets one "invalid request"
 * error). `responded` (may be NULL) gets 1 when a response line was written.
 * Returns 0, or -1 when the line is empty or not valid JSON (nothing
 * written). */
int vt_mcp_handle_line(const vt_plugin_info *info, const vt_tool *tools, int count,
                       const char *line, int *responded);

/* Writes {"tools":[...]} as one line. `info` is not used. Returns 0. */
int vt_mcp_schema(const vt_plugin_info *info, const vt_tool *tools, int count);

/* The tool list shared by tools/list and the schema document, built in `doc`. */
yyjson_mut_val *tool_defs(yyjson_mut_doc *doc, const vt_tool *tools, int count);

/* The tool list as tools/list gives it: only the rows `gate` offers (every
 * row when NULL), and with `annotated` non-zero each row's "title" and
 * "annotations" too, when it has them. */
yyjson_mut_val *tool_defs_offered(yyjson_mut_doc *doc, const vt_tool *tools, int count, int annotated,
                                  vt_mcp_gate_fn gate);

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
