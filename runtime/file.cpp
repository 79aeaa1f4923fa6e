/* Whole-file read; see runtime.h. */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fs.h"
#include "runtime/runtime.h"

// Returns 1 when read, 0 when the file cannot be opened, and -1 on a seek, size, allocation or
// read error. The outputs are cleared first.
int vt_read_file_bytes(const char *path, char **text, size_t *count) {
  if (text) *text = nullptr;
  if (count) *count = 0;
  FILE *f = plat_fopen(path, "rb");
  if (!f) return 0;
  if (fseek(f, 0, SEEK_END) != 0) {
    fclose(f);
    return -1;
  }
  long size = ftell(f);
  // The size is capped by VT_FILE_MAX before the malloc, so adding 1 for the terminator stays in
  // range.
  if (size < 0 || size > VT_FILE_MAX || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return -1;
  }
  char *buf = (char *)malloc((size_t)size + 1);
  if (!buf) {
    fclose(f);
    return -1;
  }
  size_t got = fread(buf, 1, (size_t)size, f);
  int read_error = ferror(f);
  fclose(f);
  if (read_error) {
    free(buf);
    return -1;
  }
  // The buffer is terminated at `got`, which may be less than `size`.
  buf[got] = 0;
  if (count) *count = got;
  if (text)
    *text = buf;
  else
    free(buf);
  return 1;
}

int vt_read_file(const char *path, char **text, size_t *len) {
  char *buf = nullptr;
  int rc = vt_read_file_bytes(path, &buf, nullptr);
  // The length comes from strlen, so it stops at the first zero byte: "ab\0cd" gives 2.
  if (len) *len = buf ? strlen(buf) : 0;
  if (text)
    *text = buf;
  else
    free(buf);
  return rc;
}
