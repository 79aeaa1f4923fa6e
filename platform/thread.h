/*
 * One background thread at a time for work that may run while the main
 * thread goes on (opening a connection ahead of its first use). The caller
 * owns the discipline: the main thread leaves whatever the background work
 * touches alone until plat_thread_wait has reported its end, and that report
 * is what makes the work's results visible to it.
 */
#pragma once
#include <cstdint>

/* A started thread; released by the plat_thread_wait that sees it end. */
struct plat_thread;

/* Runs `fn(arg)` on a new thread. The handle, or NULL when no thread could
 * be started (then `fn` never runs). */
plat_thread *plat_thread_start(void (*fn)(void *), void *arg);

/* Waits at most `ms` milliseconds (0 or less: only looks) for `t` to end.
 * 1 when it has ended: it is joined, the handle is freed and everything it
 * wrote is visible to the caller. 0 when it is still running after `ms`:
 * the handle stays valid for another wait. */
int plat_thread_wait(plat_thread *t, int64_t ms);
