/* POSIX files and directories; see fs.h. */
#include "platform/fs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

FILE *plat_fopen(const char *path, const char *mode) {
  if (!path || !*path) return nullptr;
  return fopen(path, mode);
}

FILE *plat_fopen_exclusive(const char *path, int *taken) {
  if (taken) *taken = 0;
  if (!path || !*path) return nullptr;
  /* O_EXCL fails on any existing name, a dangling link included, and
   * O_NOFOLLOW keeps a link out even where O_EXCL is not honoured. */
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (taken && (errno == EEXIST || errno == ELOOP)) *taken = 1;
    return nullptr;
  }
  /* The umask may have taken owner bits away; the owner must be able to
   * read back what is written. */
  if (fchmod(fd, 0600) != 0) {
    close(fd);
    unlink(path);
    return nullptr;
  }
  FILE *f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    unlink(path);
  }
  return f;
}

int plat_exists(const char *path) {
  struct stat st;
  return (path && *path && stat(path, &st) == 0) ? 1 : 0;
}

int plat_is_dir(const char *path) {
  struct stat st;
  return (path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode)) ? 1 : 0;
}

int plat_mkdir(const char *path) {
  if (!path || !*path) return -1;
  if (mkdir(path, 0700) != 0) return -1;
  /* The umask may have taken owner bits away; the directory must stay
   * usable by its owner and closed to everyone else. */
  return chmod(path, 0700) == 0 ? 0 : -1;
}

int plat_remove(const char *path) {
  if (!path || !*path) return -1;
  return unlink(path) == 0 ? 0 : -1;
}

int plat_rename_replace(const char *from, const char *to) {
  if (!from || !to) return -1;
  return rename(from, to) == 0 ? 0 : -1;
}

int plat_fsync_file(FILE *f) {
  if (!f || fflush(f) != 0) return -1;
  return fsync(fileno(f)) == 0 ? 0 : -1;
}

int plat_fsync_dir(const char *dir) {
  int fd = open(dir && *dir ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = fsync(fd);
  close(fd);
  return rc == 0 ? 0 : -1;
}

/* How often a waiting writer looks again; a save holds its lock for a few
 * milliseconds, so waiters are served quickly without spinning. */
#define LOCK_POLL_MS 5

static int64_t monotonic_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int plat_lock_acquire(const char *path, int64_t wait_ms, plat_lock *out) {
  *out = PLAT_LOCK_NONE;
  if (!path || !*path) return -1;
  int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  /* flock belongs to the open file, so two holders in one process exclude
   * each other too, and the lock ends when the process does, however it
   * ends: a crashed writer never leaves the settings locked. */
  int64_t deadline = monotonic_ms() + (wait_ms > 0 ? wait_ms : 0);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      *out = (plat_lock)fd;
      return 0;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    int64_t left = deadline - monotonic_ms();
    if (left <= 0) {
      close(fd);
      return 1;
    }
    struct timespec nap = {0, (long)(left < LOCK_POLL_MS ? left : LOCK_POLL_MS) * 1000000L};
    nanosleep(&nap, nullptr);
  }
  close(fd);
  return -1;
}

void plat_lock_release(plat_lock lock) {
  if (lock == PLAT_LOCK_NONE) return;
  int fd = (int)lock;
  flock(fd, LOCK_UN);
  close(fd);
}

/* Where the common Linux and BSD distributions keep their root bundle. */
static const char *const CA_BUNDLES[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/cert.pem",
    nullptr,
};

const char *const *plat_ca_bundle_paths(void) { return CA_BUNDLES; }
