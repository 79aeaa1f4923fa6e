/* The tools document of the settings API: the tool table as the page shows
 * it, each input schema as a JSON value. */
#include <cstring>

#include <yyjson.h>

#include "cgi/cgi.h"
#include "github/settings/settings_impl.h"
#include "runtime/runtime.h"

// Builds {"ok":true,"tools":[...]} from TOOLS in table order. Each schema text is parsed and
// deep-copied into this document, so the page gets the schema as a JSON value rather than as a
// quoted string.
int api_tools(void) {
  yyjson_mut_doc *doc = yyjson_mut_doc_new(nullptr);
  yyjson_mut_val *root = doc ? yyjson_mut_obj(doc) : nullptr;
  yyjson_mut_val *list = doc ? yyjson_mut_arr(doc) : nullptr;
  if (root && list) {
    yyjson_mut_doc_set_root(doc, root);
    yyjson_mut_obj_add_bool(doc, root, "ok", true);
    yyjson_mut_obj_add_val(doc, root, "tools", list);
    for (int i = 0; i < TOOLS_COUNT; i++) {
      const vt_tool *t = &TOOLS[i];
      yyjson_mut_val *o = yyjson_mut_obj(doc);
      // A row whose object cannot be allocated is left out, so the list can hold fewer than
      // TOOLS_COUNT rows.
      if (!o) continue;
      if (t->name) yyjson_mut_obj_add_strcpy(doc, o, "name", t->name);
      if (t->description) yyjson_mut_obj_add_strcpy(doc, o, "description", t->description);
      if (t->input_schema) {
        yyjson_doc *schema = yyjson_read(t->input_schema, std::strlen(t->input_schema), 0);
        // A schema text that does not parse is skipped without a message: the row still appears,
        // only without "inputSchema".
        if (schema) {
          yyjson_mut_val *copy = yyjson_val_mut_copy(doc, yyjson_doc_get_root(schema));
          if (copy) yyjson_mut_obj_add_val(doc, o, "inputSchema", copy);
          // The copy lives in `doc`, so the parsed schema can be freed at once.
          yyjson_doc_free(schema);
        }
      }
      yyjson_mut_arr_append(list, o);
    }
  }
  // The status is 200 even when an allocation above failed and the document is incomplete.
  vt_cgi_header(200, "application/json; charset=utf-8");
  vt_print_json_doc(doc);
  yyjson_mut_doc_free(doc);
  return 0;
}
