/* Crash-safe whole-file writes; see store.h. */
#include "store/store.h"

#include <cstdio>
#include <cstring>

#include "platform/fs.h"
#include "platform/proc.h"

int (*vt_write_file_midway)(const char *tmp_path) = nullptr;

/* Work buffers for the target and the temporary name. */
#define WRITE_PATH_MAX 1088
/* Temporary names tried before a write gives up: the usual one, then fresh
 * random ones. A clash of random names is all but impossible; more than a
 * few in a row means someone is filling the directory on purpose. */
#define WRITE_TEMP_ATTEMPTS 8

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

/* Creates the temporary file beside `path`, first under the usual name
 * already in `tmp` ("<path>.tmp.<pid>"), and, when that name is taken (a
 * leftover, another writer, or something planted there), under a fresh
 * "<path>.tmp.<pid>.<random hex>". What holds a name already is never
 * opened, so nothing is written through a planted link. The name used is
 * left in `tmp`. NULL when no name could be made or created. */
static FILE *create_temp(const char *path, char *tmp, size_t tmp_size) {
  for (int attempt = 0; attempt < WRITE_TEMP_ATTEMPTS; attempt++) {
    if (attempt > 0) {
      unsigned char r[8];
      if (plat_random_bytes(r, sizeof r) != 0) return nullptr;
      char hex[2 * sizeof r + 1];
      for (size_t i = 0; i < sizeof r; i++) snprintf(hex + 2 * i, 3, "%02x", r[i]);
      int n = snprintf(tmp, tmp_size, "%s.tmp.%lu.%s", path, plat_getpid(), hex);
      if (n < 0 || (size_t)n >= tmp_size) return nullptr; /* never write to a cut name */
    }
    int taken = 0;
    FILE *f = plat_fopen_exclusive(tmp, &taken);
    if (f || !taken) return f;
  }
  return nullptr;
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

  FILE *f = create_temp(path, tmp, sizeof tmp);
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
