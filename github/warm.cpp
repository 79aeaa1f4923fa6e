/* The warm connection of an MCP session; see warm.h. */
#include "github/warm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "github/api.h"
#include "github/config.h"
#include "platform/thread.h"
#include "platform/env.h"

/* What the warm-up thread works on. The main thread fills it before the
 * thread starts and reads `conn` and `ready_at` only after
 * plat_thread_wait has reported the thread's end. */
struct warm_job {
  vt_url url;
  char key[320];
  int64_t deadline;
  vt_conn *conn;    /* owned; NULL once the open failed */
  int64_t ready_at; /* when the handshake finished */
};

static bool g_started;
static plat_thread *g_thread;
static warm_job g_job;

static void warm_up(void *arg) {
  warm_job *job = (warm_job *)arg;
  /* Its reason is never shown: the first call that needs a connection
   * opens its own and reports its own error. */
  char err[256];
  if (vt_conn_open_until(job->conn, &job->url, job->deadline, err, sizeof err) != 0) {
    vt_conn_close(job->conn);
    delete job->conn;
    job->conn = nullptr;
    return;
  }
  job->ready_at = vt_now_ms();
}

void gh_warm_start(void) {
  if (g_started || !gh_api_keeps_connections()) return;
  const char *off = plat_getenv("VT_PRECONNECT");
  if (off && strcmp(off, "0") == 0) return;
  g_started = true;
  gh_config cfg;
  gh_config_load(&cfg);
  char url[sizeof cfg.api_base + 1];
  snprintf(url, sizeof url, "%s/", cfg.api_base);
  char err[256];
  if (vt_url_parse(url, &g_job.url, err, sizeof err) != 0) return;
  gh_api_conn_key(&g_job.url, g_job.key, sizeof g_job.key);
  /* The budget of a call: a call that comes during the warm-up waits no
   * longer than it would have spent opening its own connection. */
  g_job.deadline = vt_now_ms() + GH_API_TIMEOUT_MS;
  g_job.conn = new (std::nothrow) vt_conn;
  if (!g_job.conn) return;
  g_thread = plat_thread_start(warm_up, &g_job);
  if (!g_thread) {
    delete g_job.conn;
    g_job.conn = nullptr;
  }
}

/* The warm-up has ended: its connection, if it has one, goes to the slot. */
static void collect(void) {
  g_thread = nullptr;
  if (!g_job.conn) return;
  gh_api_keep_idle(std::unique_ptr<vt_conn>(g_job.conn), g_job.key, g_job.ready_at);
  g_job.conn = nullptr;
}

int gh_warm_settle(int64_t deadline) {
  if (!g_thread) return 0;
  int64_t left = deadline - vt_now_ms();
  if (!plat_thread_wait(g_thread, left > 0 ? left : 0)) return -1;
  collect();
  return 0;
}

void gh_warm_finish(void) {
  if (g_thread && plat_thread_wait(g_thread, 0)) collect();
}
