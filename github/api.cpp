/* The GitHub API call and its retry; see api.h. */
#include "github/api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "github/buf.h"
#include "http/http.h"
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

/* One exchange, all of it (connect, handshake, request, body) before one
 * deadline. 0 with status, body and the retry wait (0 when the answer is
 * final), or -1 with the reason in `err`. */
static int exchange(vt_conn *c, const gh_config *cfg, const char *method, const char *path,
                    const char *body, bool may_retry, int *status, char **body_out, long *retry_ms,
                    char *err, size_t err_size) {
  memset(c, 0, sizeof *c);
  int64_t deadline = vt_now_ms() + GH_API_TIMEOUT_MS;
  char url[1536];
  if (path && path[0] == '/')
    snprintf(url, sizeof url, "%s%s", cfg->api_base, path);
  else
    snprintf(url, sizeof url, "%s/", cfg->api_base);
  vt_url u;
  if (vt_url_parse(url, &u, err, err_size) != 0) return -1;
  if (vt_conn_open_until(c, &u, deadline, err, err_size) != 0) return -1;
  size_t body_len = body ? strlen(body) : 0;
  if (vt_http_request_until(c, method, u.path[0] ? u.path : "/", HEADER_BLOCK,
                            cfg->has_token ? cfg->token : nullptr, body, body_len, deadline, err, err_size) != 0) {
    vt_conn_close(c);
    return -1;
  }
  char *text = nullptr;
  if (vt_read_all_until(c, &text, nullptr, deadline) != 1) {
    free(text);
    vt_conn_close(c);
    /* A body the server cut short or framed wrongly says so; half a
     * document must never be parsed as the answer. */
    const char *why = c->response.body_error;
    gh_copy(err, err_size, why ? why : "response body read failed");
    return -1;
  }
  if (!text) text = (char *)calloc(1, 1);
  vt_conn_close(c);
  if (!text) {
    gh_copy(err, err_size, "response body read failed");
    return -1;
  }
  *status = c->response.status;
  *body_out = text;
  *retry_ms = 0;
  if (may_retry && worth_retry(method, *status)) *retry_ms = retry_delay_ms(c);
  return 0;
}

int gh_api_call(const gh_config *cfg, const char *method, const char *path, const char *body,
                int *status, char **body_out, char *err, size_t err_size) {
  *status = 0;
  *body_out = nullptr;
  if (err && err_size) err[0] = 0;
  /* The connection record is large (its read and header buffers). */
  std::unique_ptr<vt_conn> conn(new (std::nothrow) vt_conn);
  if (!conn) {
    gh_copy(err, err_size, "out of memory");
    return -1;
  }
  for (int attempt = 0; attempt < 2; attempt++) {
    int st = 0;
    char *text = nullptr;
    long wait_ms = 0;
    if (exchange(conn.get(), cfg, method, path, body, attempt == 0, &st, &text, &wait_ms, err, err_size) != 0)
      return -1;
    if (wait_ms > 0) {
      free(text);
      plat_sleep_ms(wait_ms);
      continue;
    }
    *status = st;
    *body_out = text;
    return 0;
  }
  return -1; /* not reached: the second attempt never asks for a retry */
}
