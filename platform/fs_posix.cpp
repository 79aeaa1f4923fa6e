/* POSIX files and directories; see fs.h. */
#include "platform/fs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FILE *plat_fopen(const char *path, const char *mode) {
  if (!path || !*path) return nullptr;
  return fopen(path, mode);
}

FILE *plat_fopen_private(const char *path) {
  if (!path || !*path) return nullptr;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  /* The file may have existed with wider permissions; a token never sits in
   * a file others can read. */
  if (fchmod(fd, 0600) != 0) {
    close(fd);
    return nullptr;
  }
  FILE *f = fdopen(fd, "wb");
  if (!f) close(fd);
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
