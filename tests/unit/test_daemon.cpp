/*
 * Tests vt_daemon_run against the connector directory set up by the StoreEnv fixture. A callback
 * runs once per tick with the vt_daemon record, and a nonzero return ends the loop. Each run is
 * checked for its stderr banner and stop line, for the pid file seen during the run, and for the
 * pid and stop files being gone afterwards. A stop file left before start is cleared rather than
 * obeyed, while one written during the run ends the loop at the next tick.
 */
#include <string>
#include <unistd.h>

#include "messaging/messaging.h"
#include "platform/proc.h"
#include "store_env.h"

namespace fs = std::filesystem;

class Daemon : public StoreEnv {
 protected:
  // The daemon keeps these files in its connector directory; the tests check that both are gone
  // once vt_daemon_run returns.
  fs::path pid_file() const { return tmp / "conn" / "daemon.pid"; }
  fs::path stop_file() const { return tmp / "conn" / "stop"; }
};

// Returns at most the first 256 bytes, or the marker "<missing>" when the file cannot be opened,
// so an absent pid file shows up as a plain mismatch.
static std::string read_text(const fs::path &p) {
  FILE *f = fopen(p.string().c_str(), "rb");
  if (!f) return "<missing>";
  char buf[256];
  size_t n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  return std::string(buf, n);
}

// Carries state from count_ticks back to the test: stop_after sets how many calls end the loop,
// and the first two calls record what the callback saw and when.
struct Ticks {
  int calls = 0;
  int stop_after = 1;
  std::string pid_seen;
  // Starts true so the stale-stop test passes only if the first tick really recorded false.
  bool stop_seen_at_first = true;
  Daemon *t = nullptr;
  int64_t first_ms = 0, second_ms = 0;
};

// On the first call it records the pid file, whether a stop is pending and a timestamp; on the
// second only the time. It returns nonzero once calls reaches stop_after, so with stop_after 3 the
// returns are 0, 0, 1.
static int count_ticks(vt_daemon *d, void *ctx) {
  Ticks *k = (Ticks *)ctx;
  EXPECT_EQ(d->context, ctx);
  if (k->calls == 0) {
    k->pid_seen = read_text(fs::path(getenv("VT_CONNECTOR_DIR")) / "daemon.pid");
    k->stop_seen_at_first = vt_daemon_stop_requested(d->connector);
    // Dividing by 10000 gives the millisecond values compared below against a 1000 ms interval.
    k->first_ms = plat_filetime_now() / 10000;
  } else if (k->calls == 1) {
    k->second_ms = plat_filetime_now() / 10000;
  }
  return ++k->calls >= k->stop_after;
}

TEST_F(Daemon, CallbackEndsTheLoopAndTheFilesGo) {
  Ticks k;
  // Connector name, session (null prints as "-"), interval in milliseconds, and the context that
  // count_ticks checks against d->context.
  vt_daemon d = {"plugin_x", nullptr, 10, &k};
  testing::internal::CaptureStderr();
  EXPECT_EQ(vt_daemon_run(&d, count_ticks), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(k.calls, 1);
  // Read while the daemon runs: the decimal pid followed by a newline.
  EXPECT_EQ(k.pid_seen, std::to_string(getpid()) + "\n");
  EXPECT_EQ(err, "[plugin_x] daemon up (session=- interval=10ms dir=" + conn() +
                     ")\n[plugin_x] daemon stopping\n");
  EXPECT_FALSE(fs::exists(pid_file()));
  EXPECT_FALSE(fs::exists(stop_file()));
}

TEST_F(Daemon, StaleStopFileDoesNotStopANewDaemon) {
  // With no daemon running, this leaves a stop file behind, and that file is stale for the run
  // below.
  ASSERT_EQ(vt_daemon_request_stop("x"), 0);
  EXPECT_EQ(slurp(stop_file()), "stop\n");
  EXPECT_EQ(vt_daemon_stop_requested("x"), 1);
  Ticks k;
  k.stop_after = 3;
  vt_daemon d = {"x", "sess-1", 1, &k};
  testing::internal::CaptureStderr();
  EXPECT_EQ(vt_daemon_run(&d, count_ticks), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(k.calls, 3);
  EXPECT_FALSE(k.stop_seen_at_first);
  EXPECT_NE(err.find("(session=sess-1 interval=1ms dir="), std::string::npos) << err;
  EXPECT_EQ(vt_daemon_stop_requested("x"), 0);
}

static int ask_stop_on_second(vt_daemon *d, void *ctx) {
  int *calls = (int *)ctx;
  // The stop is asked for during the second tick, so the loop must see it before a third call and
  // calls stays at 2.
  if (++*calls == 2) vt_daemon_request_stop(d->connector);
  return *calls > 10; /* safety net: the stop file must end it first */
}

TEST_F(Daemon, StopFileEndsTheLoopAtTheNextTick) {
  int calls = 0;
  vt_daemon d = {"x", nullptr, 1, &calls};
  testing::internal::CaptureStderr();
  EXPECT_EQ(vt_daemon_run(&d, ask_stop_on_second), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(fs::exists(stop_file()));
  EXPECT_FALSE(fs::exists(pid_file()));
}

TEST_F(Daemon, ZeroIntervalTicksOnceASecond) {
  Ticks k;
  k.stop_after = 2;
  // An interval of 0 is reported as 1000ms, and the first two ticks must be at least 990 ms apart.
  vt_daemon d = {"x", nullptr, 0, &k};
  testing::internal::CaptureStderr();
  EXPECT_EQ(vt_daemon_run(&d, count_ticks), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("interval=1000ms"), std::string::npos) << err;
  EXPECT_GE(k.second_ms - k.first_ms, 990);
}

TEST_F(Daemon, UnusableDirectoryReportsAndTouchesNothing) {
  // A plain file as parent makes the connector directory impossible to create, so the run returns
  // 1 without calling the null callback.
  spill(tmp / "plain-file", "x");
  set("VT_CONNECTOR_DIR", (tmp / "plain-file" / "sub").string());
  vt_daemon d = {"tagged", nullptr, 1, nullptr};
  testing::internal::CaptureStderr();
  EXPECT_EQ(vt_daemon_run(&d, nullptr), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[tagged] cannot create connector dir\n");
  // With no usable directory, a stop request fails with -1 and no stop is reported.
  EXPECT_EQ(vt_daemon_request_stop("tagged"), -1);
  EXPECT_EQ(vt_daemon_stop_requested("tagged"), 0);
}
