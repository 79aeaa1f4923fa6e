/* The background thread: a bounded wait that reports a running thread as
 * running, and an end that makes its writes visible. */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/proc.h"
#include "platform/thread.h"

namespace {

struct job {
  std::atomic<bool> release{false};
  int result = 0; /* plain: read only after the wait reports the end */
};

void work(void *arg) {
  job *j = (job *)arg;
  while (!j->release.load()) plat_sleep_ms(1);
  j->result = 42;
}

}  // namespace

TEST(Thread, WaitIsBoundedAndTheEndPublishesTheResult) {
  job j;
  plat_thread *t = plat_thread_start(work, &j);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(plat_thread_wait(t, 0), 0);
  EXPECT_EQ(plat_thread_wait(t, -5), 0);
  int64_t t0 = plat_filetime_now();
  EXPECT_EQ(plat_thread_wait(t, 50), 0);
  EXPECT_GE((plat_filetime_now() - t0) / 10000, 45);
  j.release.store(true);
  EXPECT_EQ(plat_thread_wait(t, 10000), 1);
  EXPECT_EQ(j.result, 42);
}
