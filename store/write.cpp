/* Crash-safe whole-file writes; see store.h. */
#include "store/store.h"

#include <cstdio>
#include <cstring>

#include "platform/fs.h"
#include "platform/proc.h"

int (*vt_write_file_midway)(const char *tmp_path) = nullptr;

/* Work buffers for the target and the temporary name. */
#define WRITE_PATH_MAX 1088

/* Writes all bytes to the open temporary file and forces them to disk, so
 * that the rename can never expose a file whose blocks are not yet there. */
static int fill_temp(FILE *f, const char *tmp, const unsigned char *p, size_t count) {
  size_t half = count / 2;
  if (half > 0 && fwrite(p, 1, half, f) != half) return -1;
  if (vt_write_file_midway) {
    if (fflush(f) != 0) return -1;
    if (vt_write_file_midway(tmp) != 0) return -1;
  }
  size_t rest = count - half;
  if (rest > 0 && fwrite(p + half, 1, rest, f) != rest) return -1;
  return plat_fsync_file(f);
}

int vt_write_file(const char *path, const void *data, size_t count) {
  if (!path || !*path || (!data && count > 0)) return -1;
  char tmp[WRITE_PATH_MAX];
  int n = snprintf(tmp, sizeof tmp, "%s.tmp.%lu", path, plat_getpid());
  if (n < 0 || (size_t)n >= sizeof tmp) return -1; /* never write to a cut name */

  char dir[WRITE_PATH_MAX];
  snprintf(dir, sizeof dir, "%s", path);
  char *slash = strrchr(dir, '/');
  char *native = strrchr(dir, PLAT_PATH_SEP);
  char *sep = (native && (!slash || native > slash)) ? native : slash;
  if (sep) {
    *sep = 0;
    if (dir[0]) vt_mkdir_p(dir);
    else snprintf(dir, sizeof dir, "/"); /* a file in the root directory */
  } else {
    snprintf(dir, sizeof dir, ".");
  }

  FILE *f = plat_fopen_private(tmp);
  if (!f) return -1;
  int rc = fill_temp(f, tmp, (const unsigned char *)data, count);
  if (fclose(f) != 0) rc = -1;
  if (rc == 0 && plat_rename_replace(tmp, path) == 0) {
    /* The rename is durable only once the directory entry is on disk. */
    plat_fsync_dir(dir);
    return 0;
  }
  plat_remove(tmp);
  return -1;
}
