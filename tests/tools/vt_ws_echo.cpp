/*
 * Test-only driver of the WebSocket client, so executable-level tests can
 * run it against a real WebSocket server.
 *
 *   vt_ws_echo URL [EXTRA-HEADERS]
 *
 * Connects (printing "open" or "error connect: MESSAGE" and exiting 2),
 * then runs one command per line of standard input and prints one answer
 * line per command:
 *   text N [MS] | binary N [MS]
 *                       sends N bytes of a fixed pattern as one message,
 *                       waiting at most MS ms (default: the client's)
 *                       -> "sent" or "error send: MESSAGE"
 *   echo-text N | echo-binary N
 *                       sends as above, receives one message and checks it
 *                       equals what was sent -> "echo N ok" or "mismatch..."
 *   recv SIZE [MS]      receives with a SIZE-byte buffer, waiting MS ms
 *                       -> "msg LEN TEXT" (TEXT: the first 64 bytes,
 *                       printable ASCII only), "closed", or "error recv:
 *                       MESSAGE"
 *   ping TEXT           sends a ping frame -> "sent" or an error
 *   close               closes -> "closed"
 * Without MS, the wait of every receive is 5,000 ms.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http/http.h"
#include "http/ws/ws.h"
#include "platform/proc.h"

static vt_ws g_ws; /* large: keep it off the stack */

static std::string pattern(size_t n, bool binary) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; i++) s[i] = binary ? (char)(i % 251) : (char)('a' + i % 26);
  return s;
}

static std::string shown(const char *p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && i < 64; i++) s += (p[i] >= 32 && p[i] < 127) ? p[i] : '.';
  return s;
}

int main(int argc, char **argv) {
  plat_stdio_binary(); /* bytes as written, also on Windows */
  if (argc < 2) {
    fprintf(stderr, "usage: vt_ws_echo URL [EXTRA-HEADERS]\n");
    return 1;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  char err[512] = "";
  vt_url url;
  if (vt_url_parse(argv[1], &url, err, sizeof err) != 0 ||
      vt_ws_connect(&g_ws, &url, argc > 2 ? argv[2] : nullptr, 5000, err, sizeof err) != 0) {
    printf("error connect: %s\n", err);
    return 2;
  }
  printf("open\n");
  static char buf[2 * 1024 * 1024];
  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\r\n")] = 0;
    char cmd[32] = "";
    char arg[200] = "";
    sscanf(line, "%31s %199[^\n]", cmd, arg);
    err[0] = 0;
    std::string cmds = cmd;
    if (cmds == "text" || cmds == "binary" || cmds == "echo-text" || cmds == "echo-binary") {
      bool binary = cmds.find("binary") != std::string::npos;
      char *rest = nullptr;
      size_t n = strtoul(arg, &rest, 10);
      int wait = (int)strtol(rest, nullptr, 10);
      std::string data = pattern(n, binary);
      if (vt_ws_send(&g_ws, binary ? 2 : 1, data.data(), n, wait, err, sizeof err) != 0) {
        printf("error send: %s\n", err);
        continue;
      }
      if (cmds.rfind("echo", 0) != 0) {
        printf("sent\n");
        continue;
      }
      size_t got = 0;
      int rc = vt_ws_recv(&g_ws, buf, sizeof buf, &got, 5000, err, sizeof err);
      if (rc != 1)
        printf("error recv: %d %s\n", rc, err);
      else if (got != n || memcmp(buf, data.data(), n) != 0 || buf[got] != 0)
        printf("mismatch: got %zu bytes\n", got);
      else
        printf("echo %zu ok\n", n);
    } else if (cmds == "recv") {
      char *rest = nullptr;
      size_t size = strtoul(arg, &rest, 10);
      if (size == 0 || size > sizeof buf) size = sizeof buf;
      int wait = (int)strtol(rest, nullptr, 10);
      size_t got = 12345;
      int rc = vt_ws_recv(&g_ws, buf, size, &got, wait > 0 ? wait : 5000, err, sizeof err);
      if (rc == 1)
        printf("msg %zu %s\n", got, shown(buf, got).c_str());
      else if (rc == 0)
        printf("closed %zu\n", got);
      else
        printf("error recv: %s\n", err);
    } else if (cmds == "ping") {
      if (vt_ws_send(&g_ws, 9, arg, strlen(arg), 0, err, sizeof err) != 0)
        printf("error send: %s\n", err);
      else
        printf("sent\n");
    } else if (cmds == "close") {
      vt_ws_close(&g_ws);
      printf("closed\n");
    } else {
      printf("unknown %s\n", cmd);
    }
  }
  vt_ws_close(&g_ws);
  return 0;
}
