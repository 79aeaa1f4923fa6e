/* This connector's descriptor and tool table. */
#include "github/tools/tools.h"
#include "runtime/plugin.h"

const vt_plugin_info INFO = {
    "plugin_github", "github", "GitHub tools", "mcp", 1, 0, 0, "mock", VT_VERSION,
};

/* A read touches nothing; a client may run it without asking. Each reaches
 * GitHub, a world outside the session. */
#define READ_ANNOTATIONS(title) \
  "{\"title\":\"" title "\",\"readOnlyHint\":true,\"openWorldHint\":true}"

// Pasted inside "properties":{...} by string-literal joining, so it carries no braces; a tool with
// more properties starts its own with a comma, as ",\"state\"" in list_issues does.
#define OWNER_REPO_PROPS                                                     \
  "\"owner\":{\"type\":\"string\",\"description\":\"repo owner (user or org)\"}," \
  "\"repo\":{\"type\":\"string\",\"description\":\"repository name\"}"

// Each row holds the tool name, description, input schema as JSON text, handler, title and
// annotations. The schema literals are only parsed when api_tools runs, and a literal that fails
// to parse just loses its "inputSchema" there, so escaping here needs care: in search_code, \\\"
// becomes \" in the JSON, a quote inside a JSON string. GITHUB_TOOLS is checked against these
// names, and a new tool that writes must also be named in WRITING_TOOLS (tool_policy.cpp), or the
// read-only switch will not turn it off.
const vt_tool TOOLS[] = {
    {"github_get_repo",
     "Fetch a GitHub repository: description, stars, default branch, license, visibility, last push.",
     "{\"type\":\"object\",\"properties\":{" OWNER_REPO_PROPS "},\"required\":[\"owner\",\"repo\"]}",
     gh_tool_get_repo, "Get repository", READ_ANNOTATIONS("Get repository")},
    {"github_list_issues",
     "List issues in a repository (pull requests excluded), newest first, number / title / state / url per row.",
     "{\"type\":\"object\",\"properties\":{" OWNER_REPO_PROPS
     ",\"state\":{\"type\":\"string\",\"enum\":[\"open\",\"closed\",\"all\"],"
     "\"description\":\"issue state filter, default open\"}},\"required\":[\"owner\",\"repo\"]}",
     gh_tool_list_issues, "List issues", READ_ANNOTATIONS("List issues")},
    {"github_create_issue", "Create an issue in a repository. Needs a saved PAT with repo scope.",
     "{\"type\":\"object\",\"properties\":{" OWNER_REPO_PROPS
     ",\"title\":{\"type\":\"string\",\"description\":\"issue title\"},"
     "\"body\":{\"type\":\"string\",\"description\":\"issue body (markdown, optional)\"}},"
     "\"required\":[\"owner\",\"repo\",\"title\"]}",
     gh_tool_create_issue, "Create issue",
     /* Each call opens another issue: not idempotent, yet it destroys nothing. */
     "{\"title\":\"Create issue\",\"readOnlyHint\":false,\"destructiveHint\":false,"
     "\"idempotentHint\":false,\"openWorldHint\":true}"},
    {"github_get_pull_request",
     "Fetch one pull request: title, state, author, head/base, draft/merged, commit and diff stats.",
     "{\"type\":\"object\",\"properties\":{" OWNER_REPO_PROPS
     ",\"number\":{\"type\":\"integer\",\"description\":\"pull request number\"}},"
     "\"required\":[\"owner\",\"repo\",\"number\"]}",
     gh_tool_get_pull_request, "Get pull request", READ_ANNOTATIONS("Get pull request")},
    {"github_search_code",
     "Search code across the repositories the credential can see (GitHub /search/code, top 10 paths returned).",
     "{\"type\":\"object\",\"properties\":{\"query\":{\"type\":\"string\",\"description\":"
     "\"GitHub code-search query, e.g. \\\"TODO language:c\\\" or \\\"MyClass repo:owner/repo\\\"\"}},"
     "\"required\":[\"query\"]}",
     gh_tool_search_code, "Search code", READ_ANNOTATIONS("Search code")},
};
// Written by hand rather than computed from the array: it must equal the number of rows above,
// since api_tools indexes TOOLS up to it.
const int TOOLS_COUNT = 5;
