/* What runs once a session has been initialised; see mcp.h. */
#include "mcp/mcp.h"

static void (*g_on_initialized)(void);
static bool g_due;

void vt_mcp_on_initialized(void (*fn)(void)) { g_on_initialized = fn; }

void vt_mcp_initialized(void) { g_due = g_on_initialized != nullptr; }

int vt_mcp_idle_due(void) { return g_due ? 1 : 0; }

void vt_mcp_idle(void) {
  if (!g_due) return;
  g_due = false;
  if (g_on_initialized) g_on_initialized();
}
