/* Exclusive holds on connector files; see store.h. */
#include "store/store.h"

#include <cstdio>

#include "platform/fs.h"

int vt_file_lock::acquire(const char *name, const char *file, int64_t wait_ms) {
  // A holder that acquires again first gives up its current lock, so it never keeps two handles.
  release();
  char path[VT_PATH_MAX];
  if (vt_connector_path(name, file, path, sizeof path) != 0) return -1;
  char lock_path[VT_PATH_MAX];
  int n = snprintf(lock_path, sizeof lock_path, "%s.lock", path);
  if (n < 0 || (size_t)n >= sizeof lock_path) return -1;
  plat_lock lock = PLAT_LOCK_NONE;
  int rc = plat_lock_acquire(lock_path, wait_ms, &lock);
  // A result of 1 means the wait ran out and maps to -2 (busy); any other failure maps to -1.
  if (rc == 1) return -2;
  if (rc != 0) return -1;
  // handle_ stays -1 on every failure path, so release does nothing afterwards.
  handle_ = (intptr_t)lock;
  return 0;
}

void vt_file_lock::release() {
  if (handle_ == -1) return;
  plat_lock_release((plat_lock)handle_);
  handle_ = -1;
}
