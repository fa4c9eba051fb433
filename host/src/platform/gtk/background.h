// Runs the bridge's long requests on worker threads and answers each on the main
// loop when it ends. Everything a request's callbacks hold (the page's reply, the
// view its reports go to) is handed back to the main loop with the answer and
// released there: a worker thread never drops a GObject reference. Stopping cancels
// every request still running without blocking the main loop; the window waits for
// them through a callback, and only the end of the program waits, for a bounded
// time, on the calling thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "app/bridge.h"

namespace quorin::gtk {

class BackgroundRunner {
 public:
  BackgroundRunner() = default;
  // Cancels what still runs and waits for it, at most kEndWait.
  ~BackgroundRunner();
  BackgroundRunner(const BackgroundRunner&) = delete;
  BackgroundRunner& operator=(const BackgroundRunner&) = delete;

  // `done` runs on the main loop with the request's answer, `progress` there with
  // each report the request makes on its way; both are released there too.
  void start(BackgroundRequest request, std::function<void(const Answer&)> done,
             std::function<void(const Json&)> progress);
  // Tells every request under way (and any started later) to stop: a conversion's
  // program is killed and its files are removed. `whenIdle` (optional) runs on the
  // main loop once none is running any more, at once when none is.
  void stop(std::function<void()> whenIdle = nullptr);
  // Waits on the calling thread until no request runs, at most `limit`; true when
  // none does. For the end of the program, once the main loop no longer runs.
  bool waitIdle(std::chrono::milliseconds limit);

  // A conversion killed by a cancel ends within the process runner's drain time.
  static constexpr std::chrono::milliseconds kEndWait{3000};

 private:
  struct Shared {
    Cancellation cancel;
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    std::function<void()> whenIdle;
    // What the workers hand to the main loop, in the order handed; each is run and
    // destroyed there, and keeps this record alive until then.
    struct Posted {
      std::function<void()> fn;
      std::shared_ptr<Shared> keep;
    };
    std::deque<Posted> posted;
  };
  static void post(const std::shared_ptr<Shared>& shared, std::function<void()> fn);
  static int runPosted(void* shared);
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace quorin::gtk
