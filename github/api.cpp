/* The GitHub API call and its retry; see api.h. */
#include "github/api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "github/answer_cache.h"
#include "github/buf.h"
#include "github/answer_headers.h"
#include "github/warm.h"
#include "http/http.h"
#include "http/trust/trust.h"
#include "platform/proc.h"

static const char HEADER_BLOCK[] =
    "Accept: application/vnd.github+json\r\n"
    "X-GitHub-Api-Version: " GH_API_VERSION "\r\n"
    "User-Agent: " GH_USER_AGENT "\r\n"
    "Content-Type: application/json\r\n";

/* The wait before the retry, from the answer's Retry-After header. */
static long retry_delay_ms(vt_conn *c) {
  char value[32];
  if (!vt_http_header(c, "Retry-After", value, sizeof value)) return GH_RETRY_DEFAULT_MS;
  long secs = strtol(value, nullptr, 10);
  if (secs <= 0) return GH_RETRY_DEFAULT_MS;
  if (secs > GH_RETRY_MAX_MS / 1000) return GH_RETRY_MAX_MS;
  return secs * 1000;
}

/* Whether an answer of `status` to `method` is worth a second attempt. A
 * 429 means the request was refused unprocessed; after a 5xx a POST may
 * already have done its work (created the issue), so only a GET repeats. */
static bool worth_retry(const char *method, int status) {
  if (status == 429) return true;
  return status >= 500 && strcmp(method, "GET") == 0;
}

/* The connection a long-lived process keeps between calls, with the
 * scheme, host, port and trust mode it was opened for (the CA bundle and
 * the pin list are fixed for the life of the process once first used). */
struct idle_conn {
  std::unique_ptr<vt_conn> conn;
  char key[320];
  int64_t since; /* when its last answer had been read */
  ~idle_conn() { drop(); }
  void drop() {
    if (!conn) return;
    /* Room for the close-notify; the last exchange's deadline is long past. */
    conn->deadline = vt_now_ms() + GH_CLOSE_MS;
    vt_conn_close(conn.get());
    conn.reset();
  }
};

static bool g_keep_connections = false;
static idle_conn g_idle;
static bool g_remember_answers = false;

void gh_api_keep_connections(int on) {
  g_keep_connections = on != 0;
  if (!on) g_idle.drop();
}

int gh_api_keeps_connections(void) { return g_keep_connections ? 1 : 0; }

void gh_api_drop_connection(void) {
  gh_warm_finish();
  g_idle.drop();
}

void gh_api_remember_answers(int on) {
  g_remember_answers = on != 0;
  if (!on) gh_cache_clear();
}

void gh_api_conn_key(const vt_url *u, char *key, size_t size) {
  snprintf(key, size, "%s://%s:%d insecure=%d", u->scheme, u->host, u->port, vt_tls_insecure());
}

/* The idle connection when it was opened for `key`, is not too old and
 * the server has neither closed it nor sent anything since; otherwise it
 * is closed, and NULL. */
static std::unique_ptr<vt_conn> take_idle(const char *key) {
  if (!g_idle.conn) return nullptr;
  if (strcmp(g_idle.key, key) == 0 && vt_now_ms() - g_idle.since <= GH_IDLE_MAX_MS &&
      vt_conn_idle_usable(g_idle.conn.get()))
    return std::move(g_idle.conn);
  g_idle.drop();
  return nullptr;
}

void gh_api_keep_idle(std::unique_ptr<vt_conn> c, const char *key, int64_t since) {
  g_idle.drop();
  g_idle.conn = std::move(c);
  if (!g_keep_connections) {
    g_idle.drop();
    return;
  }
  snprintf(g_idle.key, sizeof g_idle.key, "%s", key);
  g_idle.since = since;
}

/* Keeps the headers a hint may read from the answer on `c`, and no other. */
static void take_hint_headers(const vt_conn *c, gh_answer_headers *h) {
  for (int i = 0; i < GH_HDR_COUNT; i++) {
    gh_hint_header which = (gh_hint_header)i;
    h->present[i] = vt_http_header_ci(c, gh_hint_header_name(which), h->value[i], sizeof h->value[i]) != 0;
  }
}

/* A new connection for `u` before `deadline`, or NULL with the reason. */
static std::unique_ptr<vt_conn> open_fresh(const vt_url *u, int64_t deadline, char *err, size_t err_size) {
  /* The connection record is large (its read and header buffers). */
  std::unique_ptr<vt_conn> c(new (std::nothrow) vt_conn);
  if (!c) {
    gh_copy(err, err_size, "out of memory");
    return nullptr;
  }
  if (vt_conn_open_until(c.get(), u, deadline, err, err_size) != 0) return nullptr;
  return c;
}

/* The conditional side of a GET: the ETag it sends, and the answer's. */
struct validators {
  const char *if_none_match; /* NULL: the request is unconditional */
  /* The answer's ETag ("" when it had none); a value that filled the array
   * was longer than any kept one. */
  char etag[GH_ETAG_MAX + 2];
};

/* One exchange, all of it (connect, handshake, request, body) before one
 * deadline. In a long-lived process a GET may go over the kept connection
 * and leave its own for the next call; a POST always has a connection of
 * its own that closes after it, so it can never be sent twice. `v` (NULL:
 * none) makes the request conditional and receives the answer's ETag. 0
 * with status, body and the retry wait (0 when the answer is final), or -1
 * with the reason in `err`. */
static int exchange(const gh_config *cfg, const char *method, const char *path, const char *body, bool may_retry,
                    int *status, char **body_out, long *retry_ms, gh_answer_headers *headers, validators *v,
                    char *err, size_t err_size) {
  int64_t deadline = vt_now_ms() + GH_API_TIMEOUT_MS;
  char url[1536];
  if (path && path[0] == '/')
    snprintf(url, sizeof url, "%s%s", cfg->api_base, path);
  else
    snprintf(url, sizeof url, "%s/", cfg->api_base);
  vt_url u;
  if (vt_url_parse(url, &u, err, err_size) != 0) return -1;
  /* A warm-up still under way owns the HTTP client's shared state (and may
   * bring this very call its connection): nothing below runs beside it. */
  if (gh_warm_settle(deadline) != 0) {
    char why[320];
    snprintf(why, sizeof why, "connect to %s:%d failed", u.host, u.port);
    gh_copy(err, err_size, why);
    return -1;
  }
  bool may_keep = g_keep_connections && strcmp(method, "GET") == 0;
  char key[sizeof g_idle.key];
  gh_api_conn_key(&u, key, sizeof key);
  char block[sizeof HEADER_BLOCK + sizeof "If-None-Match: \r\n" + GH_ETAG_MAX];
  if (v && v->if_none_match)
    snprintf(block, sizeof block, "%sIf-None-Match: %s\r\n", HEADER_BLOCK, v->if_none_match);
  else
    snprintf(block, sizeof block, "%s", HEADER_BLOCK);
  std::unique_ptr<vt_conn> c = may_keep ? take_idle(key) : nullptr;
  bool reused = c != nullptr;
  if (!c && !(c = open_fresh(&u, deadline, err, err_size))) return -1;
  size_t body_len = body ? strlen(body) : 0;
  for (;;) {
    c->keep_alive = may_keep;
    if (vt_http_request_until(c.get(), method, u.path[0] ? u.path : "/", block,
                              cfg->has_token ? cfg->token : nullptr, body, body_len, deadline, err, err_size) == 0)
      break;
    /* A kept connection the server let go while it sat idle fails before
     * the first byte of the answer (send error, reset, end of stream): the
     * GET goes once more on a fresh connection. A silent server has used up
     * the deadline instead and gets no second request. */
    bool again = reused && c->rlen == 0 && vt_now_ms() < deadline;
    vt_conn_close(c.get());
    if (!again) return -1;
    reused = false;
    if (err && err_size) err[0] = 0;
    if (!(c = open_fresh(&u, deadline, err, err_size))) return -1;
  }
  char *text = nullptr;
  if (vt_read_all_until(c.get(), &text, nullptr, deadline) != 1) {
    free(text);
    vt_conn_close(c.get());
    /* A body the server cut short or framed wrongly says so; half a
     * document must never be parsed as the answer. */
    const char *why = c->response.body_error;
    gh_copy(err, err_size, why ? why : "response body read failed");
    return -1;
  }
  if (!text) text = (char *)calloc(1, 1);
  if (!text) {
    vt_conn_close(c.get());
    gh_copy(err, err_size, "response body read failed");
    return -1;
  }
  *status = c->response.status;
  *body_out = text;
  if (headers) take_hint_headers(c.get(), headers);
  if (v) {
    if (!vt_http_header_ci(c.get(), "ETag", v->etag, sizeof v->etag)) v->etag[0] = 0;
    /* Blanks after a header value are the line's, not the value's. */
    size_t n = strlen(v->etag);
    while (n && (v->etag[n - 1] == ' ' || v->etag[n - 1] == '\t')) v->etag[--n] = 0;
  }
  *retry_ms = 0;
  if (may_retry && worth_retry(method, *status)) *retry_ms = retry_delay_ms(c.get());
  if (may_keep && vt_conn_reusable(c.get())) gh_api_keep_idle(std::move(c), key, vt_now_ms());
  else vt_conn_close(c.get());
  return 0;
}

int gh_api_call(const gh_config *cfg, const char *method, const char *path, const char *body,
                int *status, char **body_out, char *err, size_t err_size) {
  return gh_api_call_hdr(cfg, method, path, body, status, body_out, nullptr, err, err_size);
}

/* The final answer to a GET of `target` meets the kept answers: a 304 to
 * a conditional request brings back the kept body and its status (the
 * headers stay the 304's own, so its rate-limit figures are the current
 * ones), and any other answer replaces or drops the kept one. */
static void settle_answer(const gh_config *cfg, const char *target, const validators *v, int *status, char **body) {
  if (*status == 304 && v->if_none_match) {
    int kept_status = 0;
    char *kept = gh_cache_body(cfg, target, &kept_status);
    if (kept) {
      free(*body);
      *body = kept;
      *status = kept_status;
    }
    return;
  }
  gh_cache_store(cfg, target, *status, v->etag[0] ? v->etag : nullptr, *body);
}

int gh_api_call_hdr(const gh_config *cfg, const char *method, const char *path, const char *body,
                    int *status, char **body_out, gh_answer_headers *headers, char *err, size_t err_size) {
  *status = 0;
  *body_out = nullptr;
  if (headers) *headers = gh_answer_headers{};
  if (err && err_size) err[0] = 0;
  /* Only reads are ever conditional: a POST acts, and its answer is news. */
  bool remember = g_remember_answers && strcmp(method, "GET") == 0;
  const char *target = path && path[0] == '/' ? path : "/";
  char kept_etag[GH_ETAG_MAX + 1] = "";
  validators v = {};
  if (remember && gh_cache_etag(cfg, target, kept_etag, sizeof kept_etag)) v.if_none_match = kept_etag;
  for (int attempt = 0; attempt < 2; attempt++) {
    int st = 0;
    char *text = nullptr;
    long wait_ms = 0;
    if (exchange(cfg, method, path, body, attempt == 0, &st, &text, &wait_ms, headers, remember ? &v : nullptr, err,
                 err_size) != 0) {
      if (headers) *headers = gh_answer_headers{};
      return -1;
    }
    if (wait_ms > 0) {
      free(text);
      plat_sleep_ms(wait_ms);
      continue;
    }
    if (remember) settle_answer(cfg, target, &v, &st, &text);
    *status = st;
    *body_out = text;
    return 0;
  }
  return -1; /* not reached: the second attempt never asks for a retry */
}
