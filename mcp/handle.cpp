/* One MCP request line; see mcp.h. */
#include <cstdlib>
#include <cstring>

#include "mcp/mcp.h"
#include "mcp/session.h"
#include "runtime/json.h"
#include "runtime/runtime.h"
#include "runtime/utf8.h"

void copy_id(yyjson_mut_doc *doc, yyjson_mut_val *response, yyjson_val *id) {
  yyjson_mut_val *v = nullptr;
  if (!id) return;
  /* An id past 2^63 - 1 stays unsigned: written as signed it would come back
   * negative and match no request of the client. */
  if (yyjson_is_uint(id))
    v = yyjson_mut_uint(doc, yyjson_get_uint(id));
  else if (yyjson_is_sint(id))
    v = yyjson_mut_sint(doc, yyjson_get_sint(id));
  else if (yyjson_is_str(id))
    v = yyjson_mut_strncpy(doc, yyjson_get_str(id), yyjson_get_len(id));
  else if (yyjson_is_null(id))
    v = yyjson_mut_null(doc);
  if (v) yyjson_mut_obj_add_val(doc, response, "id", v);
}

static yyjson_mut_val *initialize_result(yyjson_mut_doc *doc, const vt_plugin_info *info,
                                         yyjson_val *params) {
  vt_plugin_info copy = *info;
  vt_info_fill(&copy);
  yyjson_mut_val *r = yyjson_mut_obj(doc);
  yyjson_mut_obj_add_str(doc, r, "protocolVersion", session_initialize(params));
  /* A server that offers tools must say so: clients ask for the list only
   * from a server that declares them. */
  yyjson_mut_val *caps = yyjson_mut_obj(doc);
  yyjson_mut_obj_add_val(doc, caps, "tools", yyjson_mut_obj(doc));
  yyjson_mut_obj_add_val(doc, r, "capabilities", caps);
  yyjson_mut_val *server = yyjson_mut_obj(doc);
  yyjson_mut_obj_add_str(doc, server, "name", copy.id);
  yyjson_mut_obj_add_str(doc, server, "version", copy.version);
  yyjson_mut_obj_add_val(doc, r, "serverInfo", server);
  return r;
}

/* The handler buffers: one call at a time on the single thread. */
static char g_out[VT_MCP_OUT_SIZE];
static char g_err[VT_MCP_ERR_SIZE];

static yyjson_mut_val *call_result(yyjson_mut_doc *doc, const vt_tool *tools, int count,
                                   yyjson_val *params) {
  const char *name = nullptr;
  char *args = nullptr;
  if (yyjson_is_obj(params)) {
    yyjson_val *n = yyjson_obj_get(params, "name");
    if (yyjson_is_str(n)) name = yyjson_get_str(n);
    yyjson_val *a = yyjson_obj_get(params, "arguments");
    if (a) args = yyjson_val_write(a, 0, nullptr);
  }
  g_out[0] = 0;
  g_err[0] = 0;
  int rc = -1;
  vt_mcp_gate_fn gate = session_gate();
  for (int i = 0; name && tools && i < count; i++) {
    if (tools[i].name && strcmp(tools[i].name, name) == 0) {
      /* A tool the gate holds back never runs: nothing of the call leaves
       * the process. */
      if (gate && gate(name, g_err, VT_MCP_ERR_SIZE) != 0) break;
      g_err[0] = 0;
      rc = tools[i].handler ? tools[i].handler(args ? args : "{}", g_out, VT_MCP_OUT_SIZE, g_err,
                                               VT_MCP_ERR_SIZE)
                            : -1;
      break;
    }
  }
  free(args);
  g_out[VT_MCP_OUT_SIZE - 1] = 0;
  g_err[VT_MCP_ERR_SIZE - 1] = 0;
  const char *text = rc == 0 ? g_out : g_err[0] ? g_err : "tool failed";

  /* The answer must always serialise, so the client gets a reply to its id:
   * bytes that are not UTF-8 become U+FFFD. */
  size_t len = strlen(text);
  yyjson_mut_val *text_val;
  if (vt_utf8_valid(text, len)) {
    text_val = yyjson_mut_strncpy(doc, text, len);
  } else {
    size_t clean_len = 0;
    vt_heap_text clean(vt_utf8_sanitize(text, len, &clean_len));
    text_val = clean ? yyjson_mut_strncpy(doc, clean.get(), clean_len) : nullptr;
  }

  yyjson_mut_val *result = yyjson_mut_obj(doc);
  yyjson_mut_val *content = yyjson_mut_arr(doc);
  yyjson_mut_val *item = yyjson_mut_arr_add_obj(doc, content);
  yyjson_mut_obj_add_str(doc, item, "type", "text");
  yyjson_mut_obj_add_val(doc, item, "text", text_val);
  yyjson_mut_obj_add_val(doc, result, "content", content);
  yyjson_mut_obj_add_bool(doc, result, "isError", rc != 0);
  return result;
}

/* Set when the answer being built holds an initialize result. */
static bool g_initialize_answered = false;

/* The error member of a JSON-RPC answer. */
static yyjson_mut_val *rpc_error(yyjson_mut_doc *d, int code, const char *message) {
  yyjson_mut_val *err = yyjson_mut_obj(d);
  yyjson_mut_obj_add_int(d, err, "code", code);
  yyjson_mut_obj_add_str(d, err, "message", message);
  return err;
}

/* The answer to one request value, built in `d`; NULL when it gets none. */
static yyjson_mut_val *respond(yyjson_mut_doc *d, const vt_plugin_info *info, const vt_tool *tools, int count,
                               yyjson_val *root) {
  const char *method = "";
  yyjson_val *id = nullptr, *params = nullptr;
  if (yyjson_is_obj(root) && yyjson_obj_size(root) > 0) {
    yyjson_val *m = yyjson_obj_get(root, "method");
    if (yyjson_is_str(m)) method = yyjson_get_str(m);
    id = yyjson_obj_get(root, "id");
    params = yyjson_obj_get(root, "params");
  }

  if (strncmp(method, "notifications/", 14) == 0) return nullptr;
  bool known = strcmp(method, "initialize") == 0 || strcmp(method, "ping") == 0 ||
               strcmp(method, "tools/list") == 0 || strcmp(method, "tools/call") == 0;
  if (!known && !id) return nullptr;

  yyjson_mut_val *response = yyjson_mut_obj(d);
  if (!response) return nullptr;
  copy_id(d, response, id);

  if (strcmp(method, "initialize") == 0) {
    yyjson_mut_obj_add_val(d, response, "result", initialize_result(d, info, params));
    g_initialize_answered = true;
  } else if (strcmp(method, "ping") == 0) {
    yyjson_mut_obj_add_val(d, response, "result", yyjson_mut_obj(d));
  } else if (strcmp(method, "tools/list") == 0) {
    yyjson_mut_val *r = yyjson_mut_obj(d);
    yyjson_mut_obj_add_val(d, r, "tools",
                           tool_defs_offered(d, tools, count, session_annotated() ? 1 : 0, session_gate()));
    yyjson_mut_obj_add_val(d, response, "result", r);
  } else if (strcmp(method, "tools/call") == 0) {
    yyjson_mut_obj_add_val(d, response, "result", call_result(d, tools, count, params));
  } else {
    yyjson_mut_obj_add_val(d, response, "error", rpc_error(d, -32601, "method not found"));
  }
  yyjson_mut_obj_add_str(d, response, "jsonrpc", "2.0");
  return response;
}

/* The answer to a request that is no request object, as a batch element or
 * an empty batch: no id of it can be read. */
static yyjson_mut_val *invalid_request(yyjson_mut_doc *d) {
  yyjson_mut_val *response = yyjson_mut_obj(d);
  yyjson_mut_obj_add_null(d, response, "id");
  yyjson_mut_obj_add_val(d, response, "error", rpc_error(d, -32600, "invalid request"));
  yyjson_mut_obj_add_str(d, response, "jsonrpc", "2.0");
  return response;
}

/* The answer to a batch: the answers of its elements, in their order; NULL
 * when none has one. */
static yyjson_mut_val *respond_batch(yyjson_mut_doc *d, const vt_plugin_info *info, const vt_tool *tools,
                                     int count, yyjson_val *batch) {
  if (yyjson_arr_size(batch) == 0) return invalid_request(d);
  yyjson_mut_val *answers = yyjson_mut_arr(d);
  if (!answers) return nullptr;
  size_t idx, max;
  yyjson_val *element;
  yyjson_arr_foreach(batch, idx, max, element) {
    /* An element that is no object cannot be a request or a notification;
     * the client learns which one was wrong by the answer's place. */
    yyjson_mut_val *answer =
        yyjson_is_obj(element) ? respond(d, info, tools, count, element) : invalid_request(d);
    if (answer) yyjson_mut_arr_append(answers, answer);
  }
  return yyjson_mut_arr_size(answers) > 0 ? answers : nullptr;
}

int vt_mcp_handle_line(const vt_plugin_info *info, const vt_tool *tools, int count,
                       const char *line, int *responded) {
  if (responded) *responded = 0;
  if (!line || !*line) return -1;
  vt_doc_ptr req(yyjson_read(line, strlen(line), 0));
  if (!req) return -1;
  g_initialize_answered = false;

  vt_mut_doc_ptr doc(yyjson_mut_doc_new(nullptr));
  if (!doc) return 0;
  yyjson_mut_doc *d = doc.get();
  yyjson_val *root = yyjson_doc_get_root(req.get());
  yyjson_mut_val *answer =
      yyjson_is_arr(root) ? respond_batch(d, info, tools, count, root) : respond(d, info, tools, count, root);
  if (!answer) return 0;
  yyjson_mut_doc_set_root(d, answer);
  vt_print_json_doc(d);
  if (responded) *responded = 1;
  /* Only once the client holds its answer (the whole batch's, when the
   * initialize came in one): nothing may delay it. */
  if (g_initialize_answered) {
    g_initialize_answered = false;
    vt_mcp_initialized();
  }
  return 0;
}
