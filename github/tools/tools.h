/*
 * github/tools/: the connector's descriptor and tool table, the five tools,
 * their arguments (args.h), their output frame (tool_frame.h) and the
 * switches that turn tools off (tool_policy.h). They use github/ itself
 * (configuration, the API call, upstream errors and hints, the text
 * buffer), the MCP tool record (runtime/plugin.h) and nothing of the
 * settings page.
 *
 * The tools as tool handlers (runtime/plugin.h: arguments as JSON text;
 * result text into `out` and 0, or one reason line into `err` and 1). Each
 * loads the configuration afresh and makes one GitHub call.
 */
#pragma once

/* github_get_repo {owner, repo}: one repository as "label: value" lines. */
int gh_tool_get_repo(const char *args, char *out, int out_size, char *err, int err_size);

/* github_list_issues {owner, repo, state?}: the 30 newest issues (pull
 * requests left out), one tab-separated row each. */
int gh_tool_list_issues(const char *args, char *out, int out_size, char *err, int err_size);

/* github_create_issue {owner, repo, title, body?}: opens an issue; needs a
 * token. */
int gh_tool_create_issue(const char *args, char *out, int out_size, char *err, int err_size);

/* github_get_pull_request {owner, repo, number}: one pull request. */
int gh_tool_get_pull_request(const char *args, char *out, int out_size, char *err, int err_size);

/* github_search_code {query}: the first 10 code search hits. */
int gh_tool_search_code(const char *args, char *out, int out_size, char *err, int err_size);
