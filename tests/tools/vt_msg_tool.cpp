/*
 * Test-only driver of the messaging services, so executable-level tests can
 * run them in separate processes against local peers.
 *
 *   vt_msg_tool allowed KEY [LABEL]      -> "allowed R code=CODE" (creates pending)
 *   vt_msg_tool check KEY [N]            -> "allowed R" (no create), N times
 *   vt_msg_tool pair CODE                -> "pair R key=KEY"
 *   vt_msg_tool approve KEY | remove KEY -> "rc R"
 *   vt_msg_tool race PREFIX N            -> N pending entries PREFIX0..; "done"
 *   vt_msg_tool daemon INTERVAL [SESSION]  runs the daemon loop; exit 0/1
 *   vt_msg_tool stop | stopped           -> "rc R" / "stopped R"
 *   vt_msg_tool inbox ID TEXT|@N [MODE]  -> "ok" or "error MESSAGE"
 *                                          (@N: a message of N bytes)
 *   vt_msg_tool conversation ID AFTER LIMIT -> "body LEN TEXT" or "error ..."
 *   vt_msg_tool sse ID AFTER WAIT COUNT  -> "open" or "error MESSAGE", then
 *       per read "event event=E id=I session=S total=T after=A data=D"
 *       (data cut to 60 bytes), "end" or "fail open=O"
 *   vt_msg_tool follow ID WAIT COUNT     -> reads COUNT events, reopening
 *       with the last "after" whenever the stream closes; prints
 *       "reopen AFTER" per reopening and "last AFTER" at the end
 * The connector name is "msgtool".
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "messaging/messaging.h"
#include "platform/proc.h"

static const char *C = "msgtool";
static vt_sse_stream g_stream; /* large: keep it off the stack */

static void print_event(const vt_sse_event &ev) {
  printf("event event=%s id=%s session=%s total=%d after=%d data=%.60s\n", ev.event, ev.id, ev.session_id,
         (int)ev.total, (int)ev.after, ev.data);
}

static int sse(const char *id, int after, int wait, int count) {
  char err[256] = "";
  if (vt_sse_open(&g_stream, id, after, err, sizeof err) != 0) {
    printf("error %s\n", err);
    return 3;
  }
  printf("open\n");
  for (int i = 0; i < count; i++) {
    vt_sse_event ev;
    int rc = vt_sse_next(&g_stream, &ev, wait);
    if (rc == 1)
      print_event(ev);
    else if (rc == 0)
      printf("end\n");
    else
      printf("fail open=%d\n", g_stream.open);
  }
  vt_sse_close(&g_stream);
  return 0;
}

static int follow(const char *id, int wait, int count) {
  char err[256] = "";
  int after = 0;
  int got = 0;
  while (got < count) {
    if (!g_stream.open) {
      vt_sse_close(&g_stream);
      if (got > 0) printf("reopen %d\n", after);
      if (vt_sse_open(&g_stream, id, after, err, sizeof err) != 0) {
        printf("error %s\n", err);
        return 3;
      }
    }
    vt_sse_event ev;
    int rc = vt_sse_next(&g_stream, &ev, wait);
    if (rc == 1) {
      if (ev.after != after + 1) printf("gap %d after %d\n", ev.after, after);
      after = ev.after;
      got++;
    } else if (g_stream.open) {
      printf("stalled\n");
      return 4;
    }
  }
  vt_sse_close(&g_stream);
  printf("last %d\n", after);
  return 0;
}

int main(int argc, char **argv) {
  plat_stdio_binary(); /* bytes as written, also on Windows */
  setvbuf(stdout, nullptr, _IOLBF, 0);
  g_stream.conn.sock = PLAT_SOCK_INVALID; /* a closed stream, safe to close */
  if (argc < 2) return 1;
  std::string cmd = argv[1];
  const char *a2 = argc > 2 ? argv[2] : nullptr;
  const char *a3 = argc > 3 ? argv[3] : nullptr;
  const char *a4 = argc > 4 ? argv[4] : nullptr;
  char buf[256] = "";
  if (cmd == "allowed" && a2) {
    int r = vt_sender_allowed(C, a2, a3, 1, buf, sizeof buf);
    printf("allowed %d code=%s\n", r, buf);
  } else if (cmd == "check" && a2) {
    for (int i = 0, n = a3 ? atoi(a3) : 1; i < n; i++)
      printf("allowed %d\n", vt_sender_allowed(C, a2, nullptr, 0, nullptr, 0));
  } else if (cmd == "pair" && a2) {
    int r = vt_pairing_lookup(C, a2, buf, sizeof buf);
    printf("pair %d key=%s\n", r, buf);
  } else if (cmd == "approve" && a2) {
    printf("rc %d\n", vt_sender_approve(C, a2));
  } else if (cmd == "remove" && a2) {
    printf("rc %d\n", vt_sender_remove(C, a2));
  } else if (cmd == "race" && a3) {
    for (int i = 0, n = atoi(a3); i < n; i++) vt_sender_allowed(C, (std::string(a2) + std::to_string(i)).c_str(), nullptr, 1, buf, sizeof buf);
    printf("done\n");
  } else if (cmd == "daemon" && a2) {
    vt_daemon d = {C, a3, (uint32_t)strtoul(a2, nullptr, 10), nullptr};
    return vt_daemon_run(&d, nullptr);
  } else if (cmd == "stop") {
    printf("rc %d\n", vt_daemon_request_stop(C));
  } else if (cmd == "stopped") {
    printf("stopped %d\n", vt_daemon_stop_requested(C));
  } else if (cmd == "inbox" && a3) {
    std::string text = a3;
    if (text[0] == '@') text = std::string(strtoul(a3 + 1, nullptr, 10), 'm');
    char err[256] = "";
    if (vt_node_post_inbox(a2, text.c_str(), a4, err, sizeof err) == 0)
      printf("ok\n");
    else
      printf("error %s\n", err);
  } else if (cmd == "conversation" && a4) {
    char *body = nullptr;
    char err[256] = "";
    if (vt_node_conversation(a2, atoi(a3), atoi(a4), &body, err, sizeof err) == 0)
      printf("body %zu %.200s\n", strlen(body), body);
    else
      printf("error %s\n", err);
    free(body);
  } else if (cmd == "sse" && argc > 5) {
    return sse(a2, atoi(a3), atoi(a4), atoi(argv[5]));
  } else if (cmd == "follow" && a4) {
    return follow(a2, atoi(a3), atoi(a4));
  } else {
    fprintf(stderr, "bad command\n");
    return 1;
  }
  return 0;
}
