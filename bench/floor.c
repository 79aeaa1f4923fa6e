/* The floor of the MCP benchmarks: the least a line server can do. Reads
 * request lines from standard input and writes one fixed line per request,
 * in one write each, statically linked so its start costs the minimum. */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static const char ANSWER[] = "{\"id\":1,\"result\":{},\"jsonrpc\":\"2.0\"}\n";

int main(void) {
  static char buf[65536];
  ssize_t got;
  int in_line = 0;
  while ((got = read(0, buf, sizeof buf)) > 0) {
    for (char *p = buf, *end = buf + got; p < end;) {
      char *nl = memchr(p, '\n', (size_t)(end - p));
      if (!nl) {
        in_line = 1;
        break;
      }
      if (write(1, ANSWER, sizeof ANSWER - 1) < 0) return 1;
      in_line = 0;
      p = nl + 1;
    }
  }
  if (in_line && write(1, ANSWER, sizeof ANSWER - 1) < 0) return 1;
  return 0;
}
