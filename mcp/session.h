/*
 * What an MCP session remembers between lines: the protocol revision its
 * last initialize settled on, and the gate that decides which tools are
 * offered. Private to the MCP server.
 */
#pragma once
#include <yyjson.h>

#include "mcp/mcp.h"

/* The revision an initialize with these params answers with, made the
 * session's: the client's own when this server speaks it; the latest for
 * another string; the oldest when it sends none (or no string). */
const char *session_initialize(yyjson_val *params);

/* Whether the session's revision has tool titles and annotations
 * (2025-03-26 and later). */
bool session_annotated(void);

/* The gate set with vt_mcp_set_gate, or NULL. */
vt_mcp_gate_fn session_gate(void);
