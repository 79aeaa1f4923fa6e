/* POSIX process services; see proc.h. */
#include "platform/proc.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

/* Seconds from 1601-01-01 to 1970-01-01. */
static const int64_t EPOCH_DIFF_S = 11644473600LL;

int64_t plat_filetime_now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ((int64_t)ts.tv_sec + EPOCH_DIFF_S) * 10000000LL + (int64_t)ts.tv_nsec / 100;
}

int64_t plat_unix_time(void) { return (int64_t)time(nullptr); }

int plat_gmtime(int64_t t, struct tm *out) {
  time_t tt = (time_t)t;
  return gmtime_r(&tt, out) ? 0 : -1;
}

void plat_sleep_ms(int64_t ms) {
  if (ms <= 0) return;
  struct timespec req = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  struct timespec rem;
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

unsigned long plat_getpid(void) { return (unsigned long)getpid(); }

int plat_random_bytes(void *buf, size_t n) {
  unsigned char *p = (unsigned char *)buf;
  while (n > 0) {
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    p += got;
    n -= (size_t)got;
  }
  return 0;
}

void plat_stdio_binary(void) {}

void plat_ignore_sigpipe(void) { signal(SIGPIPE, SIG_IGN); }

int plat_stdin_pending(void) {
  for (;;) {
    struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
    int r = poll(&pfd, 1, 0);
    /* An ended or broken input is "ready" too: the read returns at once. */
    if (r > 0) return 1;
    if (r == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

ptrdiff_t plat_stdin_read(void *buf, size_t n) {
  for (;;) {
    ssize_t got = read(STDIN_FILENO, buf, n);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    /* Nothing there yet on a non-blocking input: sleep until there is, so the
     * wait costs no processor time. */
    struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
    if (poll(&pfd, 1, -1) < 0 && errno != EINTR) return -1;
  }
}

int plat_stdout_write(const void *data, size_t n) {
  static bool broken = false;
  if (broken) return -1;
  const char *p = (const char *)data;
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        /* A non-blocking output (a parent may hand one down) is full: sleep
         * until the reader makes room, so the wait costs no processor time. */
        struct pollfd pfd = {STDOUT_FILENO, POLLOUT, 0};
        if (poll(&pfd, 1, -1) >= 0 || errno == EINTR) continue;
      }
      broken = true;
      return -1;
    }
    p += w;
    n -= (size_t)w;
  }
  return 0;
}
