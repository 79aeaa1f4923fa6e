/*
 * Which of the connector's tools an MCP session offers: all of them, unless
 * the read-only switch (GITHUB_READ_ONLY, or config.json's "read_only")
 * turns the writing ones off, or GITHUB_TOOLS names the ones to offer.
 * Read-only wins over GITHUB_TOOLS.
 */
#pragma once
#include <cstddef>

#include "runtime/plugin.h"

/* The environment variable naming the tools to offer (comma-separated). */
#define GH_TOOLS_ENV "GITHUB_TOOLS"
/* Most tools GITHUB_TOOLS can name. */
#define GH_TOOLS_MAX 32

/* Reads GITHUB_READ_ONLY and GITHUB_TOOLS once for the process, against the
 * tool table `tools`. Returns 0, or -1 with a line for standard error in
 * `err` when either holds a value the server must not start with (a switch
 * value that is not one, a name no tool has). */
int gh_tool_policy_init(const vt_tool *tools, int count, char *err, size_t err_size);

/* The MCP server's gate (mcp.h, vt_mcp_gate_fn): 0 when the tool `name` is
 * offered; 1 with the reason in `err` when read-only turns it off or
 * GITHUB_TOOLS leaves it out. The read-only setting is read afresh, so a
 * change saved on the settings page holds from the next request. */
int gh_tool_gate(const char *name, char *err, int err_size);
