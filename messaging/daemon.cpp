/* The daemon loop with its pid and stop files; see messaging.h. */
#include <cstdio>
#include <cstdlib>

#include "messaging/messaging.h"
#include "platform/fs.h"
#include "platform/proc.h"
#include "runtime/runtime.h"
#include "store/store.h"

static const char PID_FILE[] = "daemon.pid";
static const char STOP_FILE[] = "stop";

int vt_daemon_request_stop(const char *connector) {
  char path[VT_PATH_MAX];
  if (vt_connector_path(connector, STOP_FILE, path, sizeof path) != 0) return -1;
  return vt_write_file(path, "stop\n", 5);
}

int vt_daemon_stop_requested(const char *connector) {
  char path[VT_PATH_MAX];
  if (vt_connector_path(connector, STOP_FILE, path, sizeof path) != 0) return 0;
  return plat_exists(path) ? 1 : 0;
}

/* How long a daemon that lost the directory waits for the winner's pid
 * file: the winner writes it right after taking the lock. */
#define PID_WAIT_MS 1000
#define PID_POLL_MS 20

/* The process id in the pid file, or 0 when there is none to read. */
static unsigned long running_pid(const char *connector) {
  char path[VT_PATH_MAX];
  if (vt_connector_path(connector, PID_FILE, path, sizeof path) != 0) return 0;
  for (int waited = 0;; waited += PID_POLL_MS) {
    char *text = nullptr;
    unsigned long pid = 0;
    if (vt_read_file(path, &text, nullptr) == 1) pid = strtoul(text, nullptr, 10);
    free(text);
    if (pid != 0 || waited >= PID_WAIT_MS) return pid;
    plat_sleep_ms(PID_POLL_MS);
  }
}

static void remove_in_dir(const char *connector, const char *file) {
  char path[VT_PATH_MAX];
  if (vt_connector_path(connector, file, path, sizeof path) == 0) plat_remove(path);
}

int vt_daemon_run(vt_daemon *daemon, vt_daemon_fn fn) {
  if (!daemon) return 1;
  const char *connector = daemon->connector;
  uint32_t interval = daemon->interval_ms ? daemon->interval_ms : 1000;
  char dir[VT_DIR_MAX];
  if (vt_connector_dir(connector, dir, sizeof dir) != 0) {
    vt_log(connector, "cannot create connector dir");
    return 1;
  }
  /* One daemon per directory, for as long as it runs: a second one would
   * share its stop file and delete its pid file. The lock ends with the
   * process however it ends, so a crashed daemon never blocks the next. */
  vt_file_lock running;
  int held = running.acquire(connector, PID_FILE, 0);
  if (held == -2) {
    vt_log(connector, "daemon already running (pid %lu)", running_pid(connector));
    return 1;
  }
  if (held != 0) {
    vt_log(connector, "cannot lock %s", PID_FILE);
    return 1;
  }

  /* A stop asked for before this start is meant for an earlier daemon. */
  remove_in_dir(connector, STOP_FILE);

  char pid_text[32];
  int pid_len = snprintf(pid_text, sizeof pid_text, "%lu\n", plat_getpid());
  char pid_path[VT_PATH_MAX];
  bool have_pid_path = vt_connector_path(connector, PID_FILE, pid_path, sizeof pid_path) == 0;
  if (have_pid_path) vt_write_file(pid_path, pid_text, (size_t)pid_len);

  vt_log(connector, "daemon up (session=%s interval=%ums dir=%s)", daemon->session ? daemon->session : "-",
         (unsigned)interval, dir);
  for (;;) {
    if (vt_daemon_stop_requested(connector)) break;
    if (fn && fn(daemon, daemon->context) != 0) break;
    plat_sleep_ms(interval);
  }
  vt_log(connector, "daemon stopping");
  remove_in_dir(connector, STOP_FILE);
  if (have_pid_path) plat_remove(pid_path);
  return 0;
}
