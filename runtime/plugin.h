/*
 * The plugin descriptor and the tool table: the two pieces of constant data
 * by which a connector describes itself to the runtime.
 */
#pragma once
#include <cstdint>

/* Who the connector is. Read-only program data: whoever needs the defaults
 * copies the record and completes the copy with vt_info_fill. */
struct vt_plugin_info {
  const char *id;       /* machine identifier; connector directory name; MCP server name */
  const char *name;     /* display name */
  const char *desc;     /* one-line description */
  const char *kind;     /* "ui", "hybrid" or "mcp" */
  int32_t mcp;          /* offers an MCP tool server */
  int32_t daemon;       /* runs a daemon */
  int32_t menus;        /* has menu pages; negative: derive from kind */
  const char *verified; /* verification label */
  const char *version;  /* version string */
};

/* A tool handler. `args` is the call's arguments as compact JSON text (never
 * NULL); `out` and `err` arrive holding "". On success the handler writes its
 * whole result into `out` (at most out_size - 1 bytes, terminated) and returns
 * 0; on failure it writes a one-line reason into `err` (may leave it empty)
 * and returns non-zero. It writes nothing to standard output and keeps no
 * pointer to its arguments. */
typedef int (*vt_tool_fn)(const char *args, char *out, int out_size, char *err, int err_size);

/* One row of a tool table. */
struct vt_tool {
  const char *name;         /* matched exactly by tools/call; never NULL */
  const char *description;  /* NULL lists as "" */
  const char *input_schema; /* compact JSON; NULL or "" lists as {"type":"object"} */
  vt_tool_fn handler;
  /* Shown by MCP clients of 2025-03-26 and later; NULL: none. */
  const char *title;
  /* The MCP tool annotations (compact JSON object) for those clients: what
   * the tool does to the world, which they decide approval by. NULL: none. */
  const char *annotations;
};

/* Completes a descriptor copy in place (defaults for missing fields, menus
 * derived from kind when negative) and returns `info`. Idempotent. */
vt_plugin_info *vt_info_fill(vt_plugin_info *info);

/* This connector's descriptor and tool table. */
extern const vt_plugin_info INFO;
extern const vt_tool TOOLS[];
extern const int TOOLS_COUNT;
