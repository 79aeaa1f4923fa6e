/* github_search_code; see tools.h. */
#include <cstdio>
#include <cstring>

#include "github/api.h"
#include "github/tools/args.h"
#include "github/tools/tool_frame.h"
#include "github/tools/tools.h"
#include "github/upstream.h"
#include "runtime/json.h"

/* One page of hits. */
#define SEARCH_PER_PAGE 10
/* The query as the tool keeps it, terminator included. */
#define SEARCH_QUERY_SIZE 512

int gh_tool_search_code(const char *args, char *out, int out_size, char *err, int err_size) {
  size_t esz = gh_size(err_size);
  char query[SEARCH_QUERY_SIZE];
  if (gh_arg_str(args, "query", query, sizeof query, 1, err, esz) != 1) return 1;
  /* A cut query would search for something else (a trailing repo: qualifier
   * lost, say) and be answered as if it were what the client asked. */
  gh_buf whole;
  gh_buf_init(&whole);
  int got = gh_arg_text(args, "query", &whole, 1, err, esz);
  size_t whole_len = strlen(gh_buf_str(&whole));
  gh_buf_free(&whole);
  if (got != 1) return 1;
  if (whole_len >= sizeof query) return gh_tool_fail(err, err_size, "query too long");

  gh_buf encoded;
  gh_buf_init(&encoded);
  gh_url_encode(query, &encoded);
  gh_config cfg;
  gh_config_load(&cfg);
  gh_buf path;
  gh_buf_init(&path);
  gh_buf_printf(&path, "/search/code?q=%s&per_page=%d", gh_buf_str(&encoded), SEARCH_PER_PAGE);
  gh_buf_free(&encoded);
  /* A cut target would search for part of the query without its page size
   * and still be reported as the full query's result. */
  if (!gh_api_target_fits(&cfg, gh_buf_str(&path))) {
    gh_buf_free(&path);
    return gh_tool_fail(err, err_size, "query too long");
  }
  vt_doc_ptr doc(api_get_json(&cfg, gh_buf_str(&path), err, esz));
  gh_buf_free(&path);
  if (!doc) return 1;
  yyjson_val *root = yyjson_doc_get_root(doc.get());

  gh_buf b;
  gh_buf_init(&b);
  gh_buf_printf(&b, "code search: %s\n", query);
  gh_buf_printf(&b, "total_count: %lld\n", (long long)jint(root, "total_count"));
  yyjson_val *items = yyjson_is_obj(root) ? yyjson_obj_get(root, "items") : nullptr;
  if (!yyjson_is_arr(items)) {
    gh_buf_puts(&b, "(no results)\n");
    return gh_tool_done(&b, out, out_size);
  }
  gh_buf_puts(&b, "results (path @ repo):\n");
  if (yyjson_arr_size(items) == 0) gh_buf_puts(&b, "(none)\n");
  size_t i, n;
  yyjson_val *item;
  yyjson_arr_foreach(items, i, n, item) {
    char file[400], url[400];
    gh_copy(file, sizeof file, jstr(item, "path"));
    gh_flatten(file, false);
    gh_copy(url, sizeof url, jstr(item, "html_url"));
    /* The repository and the URL are flattened too: a line feed in either
     * would start a line that reads as another hit. */
    gh_flatten(url, true);
    gh_buf_printf(&b, "%s @ ", file);
    gh_buf_put_flat(&b, jstr(yyjson_obj_get(item, "repository"), "full_name"), true);
    gh_buf_printf(&b, "\t%s\n", url);
    if (b.len > GH_ROWS_MAX_BYTES) break;
  }
  return gh_tool_done(&b, out, out_size);
}
