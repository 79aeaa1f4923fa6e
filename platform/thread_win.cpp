/* Windows threads; see thread.h. */
#include "platform/thread.h"

#include <new>
#include <process.h>
#include <windows.h>

struct plat_thread {
  HANDLE handle;
  void (*fn)(void *);
  void *arg;
};

static unsigned __stdcall run(void *p) {
  plat_thread *t = (plat_thread *)p;
  t->fn(t->arg);
  return 0;
}

plat_thread *plat_thread_start(void (*fn)(void *), void *arg) {
  plat_thread *t = new (std::nothrow) plat_thread;
  if (!t) return nullptr;
  t->fn = fn;
  t->arg = arg;
  /* _beginthreadex rather than CreateThread: the thread uses the C
   * runtime (allocation, errno, standard error). */
  uintptr_t h = _beginthreadex(nullptr, 0, run, t, 0, nullptr);
  if (h == 0) {
    delete t;
    return nullptr;
  }
  t->handle = (HANDLE)h;
  return t;
}

int plat_thread_wait(plat_thread *t, int64_t ms) {
  DWORD wait = ms <= 0 ? 0 : ms >= (int64_t)INFINITE ? INFINITE - 1 : (DWORD)ms;
  /* The wait on the handle is the join: it orders the thread's writes
   * before whatever the caller reads next. */
  if (WaitForSingleObject(t->handle, wait) != WAIT_OBJECT_0) return 0;
  CloseHandle(t->handle);
  delete t;
  return 1;
}
