// The runner of long bridge commands: callbacks run and are released on the main
// loop, never on a worker thread, and stopping never blocks the main loop.
#include "platform/gtk/background.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace quorin::gtk {
namespace {

using std::chrono::milliseconds;

// Notes the thread that destroys it (what a GObject's last unref would run on).
struct ReleaseProbe {
  explicit ReleaseProbe(std::thread::id* where) : where(where) {}
  ~ReleaseProbe() { *where = std::this_thread::get_id(); }
  ReleaseProbe(const ReleaseProbe&) = delete;
  ReleaseProbe& operator=(const ReleaseProbe&) = delete;
  std::thread::id* where;
};

// Runs the main loop until `until()` holds or five seconds pass, then what is pending.
template <class F>
bool runMainLoop(F until) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!until() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(milliseconds(1));
  }
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  return until();
}

TEST(BackgroundRunner, AnswersReportsAndReleasesEveryCallbackOnTheMainThread) {
  const auto mainThread = std::this_thread::get_id();
  // With and without reports: a request that reports nothing must still not leave
  // the last reference to its progress callback on the worker.
  for (int reports : {0, 3}) {
    std::thread::id doneReleased, progressReleased, answeredOn;
    int seen = 0;
    bool answered = false;
    BackgroundRunner runner;
    runner.start(
        BackgroundRequest{[reports](const Cancellation&, const Progress& progress) {
          for (int i = 0; i < reports; ++i) progress(Json(i));
          return Answer{true, "null"};
        }},
        [probe = std::make_shared<ReleaseProbe>(&doneReleased), &answered, &answeredOn](const Answer& a) {
          answered = a.ok;
          answeredOn = std::this_thread::get_id();
        },
        [probe = std::make_shared<ReleaseProbe>(&progressReleased), &seen](const Json& d) {
          EXPECT_EQ(d.get<int>(), seen++);
        });
    ASSERT_TRUE(runMainLoop([&] { return answered; })) << reports;
    ASSERT_TRUE(runner.waitIdle(milliseconds(5000)));
    runMainLoop([] { return true; });
    EXPECT_EQ(seen, reports);
    EXPECT_EQ(answeredOn, mainThread);
    EXPECT_EQ(doneReleased, mainThread) << reports;
    EXPECT_EQ(progressReleased, mainThread) << reports;
  }
}

TEST(BackgroundRunner, StopCancelsAndTellsTheMainLoopWhenAllHaveEnded) {
  BackgroundRunner runner;
  std::atomic<bool> release{false};
  int idleCalls = 0;
  runner.stop([&] { ++idleCalls; });
  EXPECT_EQ(idleCalls, 1);  // nothing ran: at once

  BackgroundRunner busy;
  for (int i = 0; i < 2; ++i) {
    busy.start(
        BackgroundRequest{[&release](const Cancellation& cancel, const Progress&) {
          while (!cancel.cancelled() || !release.load()) std::this_thread::sleep_for(milliseconds(1));
          return Answer{false, "cancelled"};
        }},
        [](const Answer&) {}, [](const Json&) {});
  }
  int busyIdle = 0;
  const auto before = std::chrono::steady_clock::now();
  busy.stop([&] { ++busyIdle; });
  EXPECT_LT(std::chrono::steady_clock::now() - before, milliseconds(100));  // stop() does not wait
  EXPECT_FALSE(busy.waitIdle(milliseconds(20)));                            // a bounded wait
  EXPECT_EQ(busyIdle, 0);
  release = true;
  EXPECT_TRUE(runMainLoop([&] { return busyIdle == 1; }));
  EXPECT_EQ(busyIdle, 1);
}

}  // namespace
}  // namespace quorin::gtk
