/* The usage and version texts; see usage.h. */
#include "github/usage.h"

#include <cstdio>

#include "github/config.h"

// The default base, settings file and connector name are joined in by literal concatenation, so
// GH_DEFAULT_API_BASE, GH_CONFIG_FILE and GH_CONNECTOR must expand to string literals. The text
// ends with its own line feed because fputs adds none.
static const char USAGE[] =
    "Usage: plugin_github --mcp | --schema | --meta | --help | --version\n"
    "\n"
    "GitHub tools for an AI assistant.\n"
    "\n"
    "  --mcp          MCP tool server on standard input and output (JSON-RPC,\n"
    "                 one message a line): get a repository, list issues,\n"
    "                 create an issue, get a pull request, search code\n"
    "  --schema       print the tool schema document\n"
    "  --meta         print the connector's metadata line\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n"
    "Run by a web server as a CGI program, it serves its settings page.\n"
    "\n"
    "Environment:\n"
    "  GITHUB_TOKEN       personal access token (public reads work without one)\n"
    "  GITHUB_API_BASE    API base URL, for GitHub Enterprise\n"
    "                     (default " GH_DEFAULT_API_BASE ")\n"
    "  GITHUB_READ_ONLY   1/true/yes/on: the assistant can read but cannot\n"
    "                     create issues\n"
    "  GITHUB_TOOLS       comma-separated tool names: offer only these\n"
    "  VT_CONNECTOR_DIR   folder of the stored settings\n"
    "  VT_CA_BUNDLE       extra trusted certificate authorities (PEM or DER file)\n"
    "  https_proxy, no_proxy  the proxy for GitHub calls\n"
    "  VT_VERBOSE         diagnostics of the HTTPS client on standard error\n"
    "\n"
    "Settings: the token, API base and read-only switch saved on the settings\n"
    "page live in " GH_CONFIG_FILE " in the connector directory: $VT_CONNECTOR_DIR\n"
    "when set, else .vantaro/connectors/" GH_CONNECTOR " under the user's local\n"
    "application data or home folder. The environment overrides them.\n";

// Returns 0 whatever fputs or fflush report.
int gh_print_usage(void) {
  fputs(USAGE, stdout);
  // Flushed here so the text is written before the function returns, whatever buffering standard
  // output has.
  fflush(stdout);
  return 0;
}

// Prints the connector name and the version with one space between them. Both macros go through
// %s, so each must be a string.
int gh_print_version(void) {
  printf("%s %s\n", GH_CONNECTOR, VT_VERSION);
  fflush(stdout);
  return 0;
}
