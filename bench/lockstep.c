/* Lock-step round trips, as an MCP client makes them: write one request line
 * into a pipe that stays open, wait for its answer line, then write the next.
 * Two servers run side by side and take turns, so drift in the machine's load
 * hits both alike:
 *
 *   lockstep ROUNDS WARMUP LINE -- CMD_A [ARGS...] -- CMD_B [ARGS...]
 *
 * After WARMUP untimed round trips each, times ROUNDS round trips per server
 * and prints, per server, one line "median_ns p99_ns". Each server must answer
 * every LINE with exactly one line, and exit with status 0 once its input
 * ends. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

struct server {
  pid_t pid;
  int in;  /* we write requests here */
  int out; /* answers come from here */
  long long *ns;
};

static int start(struct server *s, char **argv) {
  int to[2], from[2];
  /* Close-on-exec: the second server must not inherit the first one's input,
   * or that input would never end. */
  if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return -1;
  s->pid = fork();
  if (s->pid < 0) return -1;
  if (s->pid == 0) {
    dup2(to[0], 0); /* dup2 clears close-on-exec on the copies */
    dup2(from[1], 1);
    execv(argv[0], argv);
    _exit(127);
  }
  close(to[0]);
  close(from[1]);
  s->in = to[1];
  s->out = from[0];
  return 0;
}

/* One request and its whole answer line; the answer's bytes are dropped. */
static int round_trip(struct server *s, const char *line, size_t len) {
  static char buf[65536];
  if (write(s->in, line, len) != (ssize_t)len) return -1;
  for (;;) {
    ssize_t got = read(s->out, buf, sizeof buf);
    if (got <= 0) return -1;
    if (buf[got - 1] == '\n') return 0;
    /* A line feed inside the block would be a second answer for one request. */
    if (memchr(buf, '\n', (size_t)got)) return -1;
  }
}

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int cmp(const void *a, const void *b) {
  long long x = *(const long long *)a, y = *(const long long *)b;
  return (x > y) - (x < y);
}

static int finish(struct server *s) {
  close(s->in);
  close(s->out);
  int status;
  if (waitpid(s->pid, &status, 0) != s->pid) return -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

int main(int argc, char **argv) {
  if (argc < 7 || strcmp(argv[4], "--") != 0) {
    fprintf(stderr, "usage: lockstep ROUNDS WARMUP LINE -- CMD_A [ARGS...] -- CMD_B [ARGS...]\n");
    return 2;
  }
  int rounds = atoi(argv[1]), warmup = atoi(argv[2]);
  size_t len = strlen(argv[3]);
  char *line = malloc(len + 2);
  memcpy(line, argv[3], len);
  line[len++] = '\n';
  char **cmd_a = argv + 5, **cmd_b = NULL;
  for (int i = 5; i < argc; i++)
    if (strcmp(argv[i], "--") == 0) {
      argv[i] = NULL;
      cmd_b = argv + i + 1;
      break;
    }
  if (!cmd_b || !*cmd_b || rounds <= 0) {
    fprintf(stderr, "lockstep: two commands and a positive round count needed\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  struct server s[2];
  if (start(&s[0], cmd_a) != 0 || start(&s[1], cmd_b) != 0) {
    perror("lockstep: start");
    return 1;
  }
  for (int k = 0; k < 2; k++) s[k].ns = calloc((size_t)rounds, sizeof(long long));
  for (int i = -warmup; i < rounds; i++)
    for (int k = 0; k < 2; k++) {
      long long t0 = now_ns();
      if (round_trip(&s[k], line, len) != 0) {
        fprintf(stderr, "lockstep: %s gave no single answer line\n", k ? cmd_b[0] : cmd_a[0]);
        return 1;
      }
      if (i >= 0) s[k].ns[i] = now_ns() - t0;
    }
  for (int k = 0; k < 2; k++) {
    if (finish(&s[k]) != 0) {
      fprintf(stderr, "lockstep: %s did not exit cleanly\n", k ? cmd_b[0] : cmd_a[0]);
      return 1;
    }
    qsort(s[k].ns, (size_t)rounds, sizeof(long long), cmp);
    printf("%lld %lld\n", s[k].ns[rounds / 2], s[k].ns[(size_t)rounds * 99 / 100]);
  }
  return 0;
}
