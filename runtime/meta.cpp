/* The metadata document; see runtime.h. */
#include "runtime/json.h"
#include "runtime/runtime.h"

// The descriptor is completed on a local copy because INFO is read-only program data, so the
// defaults and the menus value derived from kind land only in the copy.
int vt_meta_emit(const vt_plugin_info *info) {
  vt_plugin_info copy = *info;
  vt_info_fill(&copy);
  vt_mut_doc_ptr doc(yyjson_mut_doc_new(nullptr));
  // When the document cannot be allocated, nothing of its own is printed: only what stdio already
  // holds is flushed, and the status is still 0.
  if (!doc) {
    fflush(stdout);
    return 0;
  }
  yyjson_mut_doc *d = doc.get();
  yyjson_mut_val *root = yyjson_mut_obj(d);
  yyjson_mut_doc_set_root(d, root);
  // String fields still NULL after filling are left out rather than written as null; the three
  // flags always appear, with any non-zero value written as true.
  if (copy.name) yyjson_mut_obj_add_str(d, root, "name", copy.name);
  if (copy.desc) yyjson_mut_obj_add_str(d, root, "desc", copy.desc);
  if (copy.kind) yyjson_mut_obj_add_str(d, root, "kind", copy.kind);
  yyjson_mut_obj_add_bool(d, root, "mcp", copy.mcp != 0);
  yyjson_mut_obj_add_bool(d, root, "daemon", copy.daemon != 0);
  yyjson_mut_obj_add_bool(d, root, "menus", copy.menus != 0);
  if (copy.verified) yyjson_mut_obj_add_str(d, root, "verified", copy.verified);
  if (copy.version) yyjson_mut_obj_add_str(d, root, "version", copy.version);
  vt_print_json_doc(d);
  return 0;
}
