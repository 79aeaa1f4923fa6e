/* What runs once a session has been initialised; see mcp.h. */
#include "mcp/mcp.h"

static void (*g_on_initialized)(void);

void vt_mcp_on_initialized(void (*fn)(void)) { g_on_initialized = fn; }

void vt_mcp_initialized(void) {
  if (g_on_initialized) g_on_initialized();
}
