/* The tool list and the schema document; see mcp.h. */
#include <cstring>

#include "mcp/mcp.h"
#include "runtime/json.h"
#include "runtime/runtime.h"

yyjson_mut_val *tool_defs(yyjson_mut_doc *doc, const vt_tool *tools, int count) {
  yyjson_mut_val *arr = yyjson_mut_arr(doc);
  for (int i = 0; tools && i < count; i++) {
    const vt_tool *t = &tools[i];
    yyjson_mut_val *obj = yyjson_mut_arr_add_obj(doc, arr);
    if (!obj) break;
    if (t->name) yyjson_mut_obj_add_str(doc, obj, "name", t->name);
    yyjson_mut_obj_add_str(doc, obj, "description", t->description ? t->description : "");
    if (t->input_schema && *t->input_schema) {
      vt_doc_ptr schema(yyjson_read(t->input_schema, strlen(t->input_schema), 0));
      if (schema) {
        yyjson_mut_val *copy = yyjson_val_mut_copy(doc, yyjson_doc_get_root(schema.get()));
        if (copy) yyjson_mut_obj_add_val(doc, obj, "inputSchema", copy);
      }
    } else {
      yyjson_mut_val *schema = yyjson_mut_obj(doc);
      yyjson_mut_obj_add_str(doc, schema, "type", "object");
      yyjson_mut_obj_add_val(doc, obj, "inputSchema", schema);
    }
  }
  return arr;
}

int vt_mcp_schema(const vt_plugin_info *info, const vt_tool *tools, int count) {
  (void)info;
  vt_mut_doc_ptr doc(yyjson_mut_doc_new(nullptr));
  if (doc) {
    yyjson_mut_val *root = yyjson_mut_obj(doc.get());
    yyjson_mut_doc_set_root(doc.get(), root);
    yyjson_mut_obj_add_val(doc.get(), root, "tools", tool_defs(doc.get(), tools, count));
  }
  vt_print_json_doc(doc.get());
  return 0;
}
