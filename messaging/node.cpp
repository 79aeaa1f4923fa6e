/* Inbox posts and conversation fetches to the platform node; see
 * messaging.h. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "cgi/cgi.h"
#include "messaging/internal.h"
#include "runtime/json.h"
#include "platform/env.h"

const char *vt_node_api_base(void) {
  const char *v = plat_getenv("VT_NODE_API");
  return (v && *v) ? v : "http://127.0.0.1:8150";
}

void vt_node_say(char *err, size_t errsz, const char *fmt, long v) {
  if (err && errsz > 0) snprintf(err, errsz, fmt, v);
}

int vt_node_id_path(char *path, size_t size, const char *before, const char *id, const char *after, char *err,
                    size_t errsz) {
  /* An id is a value, never URL syntax: a space or '#' would end the target
   * early and post to another id, a '&' would add a parameter. */
  size_t need = strlen(before) + vt_url_encoded_length(id ? id : "") + strlen(after) + 1;
  if (need > size) {
    vt_node_say(err, errsz, "node id too long", 0);
    return -1;
  }
  snprintf(path, size, "%s", before);
  size_t n = strlen(path);
  vt_url_encode(id ? id : "", path + n, size - n);
  n = strlen(path);
  snprintf(path + n, size - n, "%s", after);
  return 0;
}

int vt_node_open(vt_conn *c, const char *path, int timeout_ms, char *target, size_t target_size, char *err,
                 size_t errsz) {
  char url_text[VT_NODE_URL_SIZE];
  snprintf(url_text, sizeof url_text, "%s%s", vt_node_api_base(), path);
  vt_url url;
  if (vt_url_parse(url_text, &url, err, errsz) != 0) return -1;
  if (vt_conn_open(c, &url, timeout_ms, err, errsz) != 0) return -1;
  snprintf(target, target_size, "%s", url.path);
  return 0;
}

namespace {
struct conn_closer {
  void operator()(vt_conn *c) const {
    vt_conn_close(c);
    delete c;
  }
};
using conn_ptr = std::unique_ptr<vt_conn, conn_closer>;

/* A closed connection record on the heap (it is too large for some stacks). */
conn_ptr new_conn() {
  vt_conn *c = new (std::nothrow) vt_conn();
  if (c) c->sock = PLAT_SOCK_INVALID;
  return conn_ptr(c);
}

/* A fresh connection to the node for `path`, its request target in
 * `target`; null with the reason in `err` when it cannot be had. */
conn_ptr open_node_conn(const char *path, char *target, size_t target_size, char *err, size_t errsz) {
  conn_ptr c = new_conn();
  if (!c) {
    vt_node_say(err, errsz, "out of memory", 0);
    return nullptr;
  }
  if (vt_node_open(c.get(), path, 10000, target, target_size, err, errsz) != 0) return nullptr;
  return c;
}
} // namespace

int vt_node_post_inbox(const char *id, const char *message, const char *mode, char *err, size_t errsz) {
  char path[VT_NODE_PATH_SIZE];
  char rest[VT_NODE_PATH_SIZE];
  snprintf(rest, sizeof rest, "%s%s", mode ? "&mode=" : "", mode ? mode : "");
  if (vt_node_id_path(path, sizeof path, "/inbox?id=", id, rest, err, errsz) != 0) return -1;

  /* The body is as long as the message needs; nothing is cut. */
  vt_mut_doc_ptr doc(yyjson_mut_doc_new(nullptr));
  yyjson_mut_val *root = doc ? yyjson_mut_obj(doc.get()) : nullptr;
  vt_heap_text body;
  size_t body_len = 0;
  if (root) {
    yyjson_mut_doc_set_root(doc.get(), root);
    if (yyjson_mut_obj_add_strcpy(doc.get(), root, "text", message ? message : ""))
      body.reset(yyjson_mut_write(doc.get(), 0, &body_len));
  }
  if (!body) {
    vt_node_say(err, errsz, "encode failed", 0);
    return -1;
  }

  char pwd[300];
  vt_hdr_pwd(pwd);
  char headers[400];
  snprintf(headers, sizeof headers, "Content-Type: application/json\r\n%s", pwd);
  char target[VT_NODE_URL_SIZE];
  conn_ptr c = open_node_conn(path, target, sizeof target, err, errsz);
  if (!c) return -1;
  int rc = vt_http_request(c.get(), "POST", target, headers, nullptr, body.get(), body_len, 10000, nullptr, 0);
  long status = c->response.status;
  if (rc != 0 || status < 200 || status > 299) {
    vt_node_say(err, errsz, "node inbox status %ld", status);
    return -1;
  }
  return 0;
}

int vt_node_conversation(const char *id, int after, int limit, char **body, char *err, size_t errsz) {
  if (body) *body = nullptr;
  char path[VT_NODE_PATH_SIZE];
  char rest[64];
  snprintf(rest, sizeof rest, "&after=%ld&limit=%ld", (long)after, (long)limit);
  if (vt_node_id_path(path, sizeof path, "/conversation?id=", id, rest, err, errsz) != 0) return -1;
  char pwd[300];
  vt_hdr_pwd(pwd);
  char target[VT_NODE_URL_SIZE];
  conn_ptr c = open_node_conn(path, target, sizeof target, err, errsz);
  if (!c) return -1;
  int rc = vt_http_request(c.get(), "GET", target, pwd, nullptr, nullptr, 0, 15000, nullptr, 0);
  if (rc != 0 || c->response.status != 200) {
    vt_node_say(err, errsz, "node conversation status %ld", (long)c->response.status);
    return -1;
  }
  char *text = nullptr;
  if (vt_read_all(c.get(), &text, nullptr, 15000) != 1) return -1;
  if (body)
    *body = text;
  else
    free(text);
  return 0;
}
