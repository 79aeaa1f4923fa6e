/* POSIX threads; see thread.h. */
#include "platform/thread.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <new>
#include <pthread.h>

struct plat_thread {
  pthread_t id;
  pthread_mutex_t lock;
  pthread_cond_t ended_cv;
  // Written by run() and read by plat_thread_wait(), both under `lock`; that shared lock is what
  // makes fn's writes visible to the waiter.
  int ended; /* under `lock` */
  void (*fn)(void *);
  void *arg;
};

static void *run(void *p) {
  plat_thread *t = (plat_thread *)p;
  t->fn(t->arg);
  pthread_mutex_lock(&t->lock);
  // Set only after fn returns, and signalled while holding the lock, so a waiter cannot miss the
  // wake-up.
  t->ended = 1;
  pthread_cond_signal(&t->ended_cv);
  pthread_mutex_unlock(&t->lock);
  return nullptr;
}

plat_thread *plat_thread_start(void (*fn)(void *), void *arg) {
  plat_thread *t = new (std::nothrow) plat_thread;
  if (!t) return nullptr;
  t->ended = 0;
  t->fn = fn;
  t->arg = arg;
  pthread_condattr_t ca;
  bool ok = pthread_condattr_init(&ca) == 0;
  /* Waits are measured on the monotonic clock: a wall-clock step must not
   * stretch or cut them. */
  if (ok) ok = pthread_condattr_setclock(&ca, CLOCK_MONOTONIC) == 0 && pthread_cond_init(&t->ended_cv, &ca) == 0;
  pthread_condattr_destroy(&ca);
  if (!ok) {
    delete t;
    return nullptr;
  }
  // The condition variable is set up first; each failure path below destroys only what already
  // exists.
  pthread_mutex_init(&t->lock, nullptr);
  if (pthread_create(&t->id, nullptr, run, t) != 0) {
    pthread_cond_destroy(&t->ended_cv);
    pthread_mutex_destroy(&t->lock);
    delete t;
    return nullptr;
  }
  return t;
}

int plat_thread_wait(plat_thread *t, int64_t ms) {
  struct timespec until;
  // The absolute deadline is on CLOCK_MONOTONIC, matching the condvar's clock. When ms <= 0 it
  // stays "now", so the timed wait times out at once. Example: now 5.9 s plus 250 ms gives tv_nsec
  // 1.15e9, which is carried to 6.15 s.
  clock_gettime(CLOCK_MONOTONIC, &until);
  if (ms > 0) {
    until.tv_sec += (time_t)(ms / 1000);
    until.tv_nsec += (long)(ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_sec++;
      until.tv_nsec -= 1000000000L;
    }
  }
  pthread_mutex_lock(&t->lock);
  // The loop absorbs spurious wake-ups.
  while (!t->ended) {
    if (pthread_cond_timedwait(&t->ended_cv, &t->lock, &until) == ETIMEDOUT) break;
  }
  int ended = t->ended;
  pthread_mutex_unlock(&t->lock);
  if (!ended) return 0;
  // After a return of 1, `t` is freed and must not be used again.
  pthread_join(t->id, nullptr);
  pthread_cond_destroy(&t->ended_cv);
  pthread_mutex_destroy(&t->lock);
  delete t;
  return 1;
}
