/* Runs a command ROUNDS times with standard input from a file and standard
 * output to /dev/null, and prints the median wall time (ns) and the largest
 * peak RSS (KiB) of the runs. Static and tiny, so what it measures is the
 * command itself: a child forked from it starts with almost nothing mapped. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int cmp(const void *a, const void *b) {
  long long x = *(const long long *)a, y = *(const long long *)b;
  return (x > y) - (x < y);
}

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: spawn ROUNDS INPUT CMD [ARGS...]\n");
    return 2;
  }
  int rounds = atoi(argv[1]);
  long long *ns = calloc((size_t)rounds, sizeof *ns);
  long max_rss = 0;
  for (int i = 0; i < rounds; i++) {
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = fork();
    if (pid == 0) {
      int in = open(argv[2], O_RDONLY), out = open("/dev/null", O_WRONLY);
      dup2(in, 0);
      dup2(out, 1);
      execv(argv[3], argv + 3);
      _exit(127);
    }
    int status;
    struct rusage ru;
    wait4(pid, &status, 0, &ru);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "spawn: %s failed (status %d)\n", argv[3], status);
      return 1;
    }
    ns[i] = (t1.tv_sec - t0.tv_sec) * 1000000000LL + (t1.tv_nsec - t0.tv_nsec);
    if (ru.ru_maxrss > max_rss) max_rss = ru.ru_maxrss;
  }
  qsort(ns, (size_t)rounds, sizeof *ns, cmp);
  printf("%lld %ld\n", ns[rounds / 2], max_rss);
  return 0;
}
