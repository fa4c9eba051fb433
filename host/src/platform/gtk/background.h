// Runs the bridge's long requests on worker threads and answers each on the main
// loop when it ends. Destroying the runner (the window closing) cancels every request
// still running and waits for them to stop; their answers are then never delivered.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "app/bridge.h"

namespace quorin::gtk {

class BackgroundRunner {
 public:
  BackgroundRunner() = default;
  ~BackgroundRunner();
  BackgroundRunner(const BackgroundRunner&) = delete;
  BackgroundRunner& operator=(const BackgroundRunner&) = delete;

  // `done` runs on the main loop with the request's answer, `progress` there with
  // each report the request makes on its way.
  void start(BackgroundRequest request, std::function<void(const Answer&)> done,
             std::function<void(const Json&)> progress);
  // Tells every request under way (and any started later) to stop, and waits until
  // they have: a conversion's program is killed and its files are removed.
  void stop();

 private:
  struct Shared {
    Cancellation cancel;
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace quorin::gtk
