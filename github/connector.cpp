/* This connector's descriptor and tool table. */
#include "runtime/plugin.h"

const vt_plugin_info INFO = {
    "plugin_github", "github", "GitHub tools", "mcp", 1, 0, 0, "mock", "1.0.1",
};

/* The tool rows arrive with their handlers; until then the table is empty. */
const vt_tool TOOLS[1] = {{"", nullptr, nullptr, nullptr}};
const int TOOLS_COUNT = 0;
