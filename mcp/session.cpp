/* The MCP session's revision and tool gate; see session.h. */
#include "mcp/session.h"

#include <cstring>

/* Oldest first; the index of a revision orders it. */
static const char *const REVISIONS[] = {VT_MCP_REVISION_FIRST, "2025-03-26", "2025-06-18",
                                        VT_MCP_REVISION_LATEST};
enum { REVISION_COUNT = sizeof REVISIONS / sizeof REVISIONS[0], REVISION_ANNOTATED = 1 };

static int g_revision = 0;
static vt_mcp_gate_fn g_gate = nullptr;

const char *session_initialize(yyjson_val *params) {
  yyjson_val *asked = yyjson_is_obj(params) ? yyjson_obj_get(params, "protocolVersion") : nullptr;
  /* A client that names no revision is one of the first, which knew only
   * the oldest. */
  if (!yyjson_is_str(asked)) {
    g_revision = 0;
    return REVISIONS[g_revision];
  }
  g_revision = REVISION_COUNT - 1;
  for (int i = 0; i < REVISION_COUNT; i++) {
    if (yyjson_get_len(asked) == strlen(REVISIONS[i]) && strcmp(yyjson_get_str(asked), REVISIONS[i]) == 0) {
      g_revision = i;
      break;
    }
  }
  return REVISIONS[g_revision];
}

bool session_annotated(void) { return g_revision >= REVISION_ANNOTATED; }

vt_mcp_gate_fn session_gate(void) { return g_gate; }

void vt_mcp_set_gate(vt_mcp_gate_fn gate) { g_gate = gate; }

void vt_mcp_session_reset(void) { g_revision = 0; }
