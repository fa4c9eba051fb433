// Commands that run off the main thread. A command that may take long is handed back
// to the platform layer as a BackgroundTask: the platform runs it on a worker thread
// and answers the page's request on the main loop when it ends. Every task watches
// one Cancellation, which the platform sets when the window closes.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "app/json.h"
#include "app/process.h"
#include "app/result.h"

namespace quorin {

// What a running task reports on its way (such as pages read so far); the platform
// hands each report to the page as an event. Callable from the task's thread.
using Progress = std::function<void(const Json&)>;

struct BackgroundTask {
  // Runs on a worker thread: it must touch nothing that the main thread changes.
  std::function<Result<Json>(const Cancellation&, const Progress&)> run;
};

// Lets one task of a kind run at a time. tryStart gives a token that the task holds
// while it runs (capture it in the task's function), or null when one is under way;
// the next task may start once the token is released.
class OneAtATime {
 public:
  std::shared_ptr<void> tryStart() {
    bool idle = false;
    if (!busy_->compare_exchange_strong(idle, true)) return nullptr;
    return std::shared_ptr<void>(busy_.get(), [busy = busy_](void*) { busy->store(false); });
  }

 private:
  std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace quorin
