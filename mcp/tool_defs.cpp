/* The tool list and the schema document; see mcp.h. */
#include <cstring>

#include "mcp/mcp.h"
#include "runtime/json.h"
#include "runtime/runtime.h"

/* A deep copy of the JSON text `text` in `doc`, or NULL when it does not
 * parse. */
static yyjson_mut_val *parsed_copy(yyjson_mut_doc *doc, const char *text) {
  // The parsed document is freed when this function returns, so the deep copy into `doc` must be
  // taken first; text that fails to parse gives NULL.
  vt_doc_ptr parsed(yyjson_read(text, strlen(text), 0));
  return parsed ? yyjson_val_mut_copy(doc, yyjson_doc_get_root(parsed.get())) : nullptr;
}

// Builds the array of tool objects; a tool is left out when `gate` returns non-zero for its name,
// while tools without a name are never offered to the gate.
yyjson_mut_val *tool_defs_offered(yyjson_mut_doc *doc, const vt_tool *tools, int count, int annotated,
                                  vt_mcp_gate_fn gate) {
  yyjson_mut_val *arr = yyjson_mut_arr(doc);
  // A NULL `tools` or a `count` of 0 or less yields an empty array.
  for (int i = 0; tools && i < count; i++) {
    const vt_tool *t = &tools[i];
    char why[VT_MCP_ERR_SIZE];
    if (gate && t->name && gate(t->name, why, sizeof why) != 0) continue;
    yyjson_mut_val *obj = yyjson_mut_arr_add_obj(doc, arr);
    // If the document runs out of memory, the tools added so far are returned.
    if (!obj) break;
    if (t->name) yyjson_mut_obj_add_str(doc, obj, "name", t->name);
    if (annotated && t->title) yyjson_mut_obj_add_str(doc, obj, "title", t->title);
    yyjson_mut_obj_add_str(doc, obj, "description", t->description ? t->description : "");
    // A schema that does not parse leaves out "inputSchema" entirely, while a missing or empty one
    // gets {"type": "object"}.
    if (t->input_schema && *t->input_schema) {
      yyjson_mut_val *copy = parsed_copy(doc, t->input_schema);
      if (copy) yyjson_mut_obj_add_val(doc, obj, "inputSchema", copy);
    } else {
      yyjson_mut_val *schema = yyjson_mut_obj(doc);
      yyjson_mut_obj_add_str(doc, schema, "type", "object");
      yyjson_mut_obj_add_val(doc, obj, "inputSchema", schema);
    }
    if (annotated && t->annotations && *t->annotations) {
      yyjson_mut_val *copy = parsed_copy(doc, t->annotations);
      if (copy) yyjson_mut_obj_add_val(doc, obj, "annotations", copy);
    }
  }
  return arr;
}

yyjson_mut_val *tool_defs(yyjson_mut_doc *doc, const vt_tool *tools, int count) {
  // Neither titles nor annotations are included, and every tool is listed.
  return tool_defs_offered(doc, tools, count, 0, nullptr);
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
