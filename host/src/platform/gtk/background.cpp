#include "platform/gtk/background.h"

#include <glib.h>

#include <system_error>
#include <thread>

#include "app/host_error.h"
#include "contract.h"

namespace quorin::gtk {

// A worker hands `fn` to the main loop through the shared queue, whose lock orders
// the hand-over (nothing the worker made passes through GLib), and wakes the main
// loop to run it: one wake-up per function.
void BackgroundRunner::post(const std::shared_ptr<Shared>& shared, std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->posted.push_back({std::move(fn), shared});
  }
  g_idle_add(&BackgroundRunner::runPosted, shared.get());
}

// On the main loop: runs the oldest posted function, then destroys it with all it
// holds (perhaps the last reference to the record itself, which is not used after).
int BackgroundRunner::runPosted(void* data) {
  auto* shared = static_cast<Shared*>(data);
  Shared::Posted next;
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    next = std::move(shared->posted.front());
    shared->posted.pop_front();
  }
  next.fn();
  return G_SOURCE_REMOVE;
}

void BackgroundRunner::start(BackgroundRequest request, std::function<void(const Answer&)> done,
                             std::function<void(const Json&)> progress) {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    ++shared_->running;
  }
  using ProgressFn = std::function<void(const Json&)>;
  auto onMainLoop = std::make_shared<ProgressFn>(std::move(progress));
  auto work = [shared = shared_, run = std::move(request.run), done, onMainLoop = std::move(onMainLoop)]() mutable {
    Answer answer;
    {
      // Reports, like the answer, are handed to the main loop, in the order made.
      const Progress report = [shared, weak = std::weak_ptr<ProgressFn>(onMainLoop)](const Json& detail) {
        if (auto progress = weak.lock())
          post(shared, [progress = std::move(progress), detail] { (*progress)(detail); });
      };
      answer = run(shared->cancel, report);
    }
    // Whatever the request held while it ran (such as its one-at-a-time token) is
    // released before the page hears the answer and may ask again.
    run = nullptr;
    // The reply and the view belong to the main thread: they go there with the answer
    // and are used and released there. After the window has closed the main loop may
    // not run again; the answer is then never delivered, which is what a closed window
    // needs.
    post(shared,
         [done = std::move(done), answer = std::move(answer), progress = std::move(onMainLoop)] { done(answer); });
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (--shared->running > 0) return;
    shared->idle.notify_all();
    if (!shared->whenIdle) return;
    Shared* record = shared.get();
    shared->posted.push_back({[record] {
                                std::function<void()> whenIdle;
                                {
                                  std::lock_guard<std::mutex> lock(record->mutex);
                                  if (record->running == 0) whenIdle = std::move(record->whenIdle);
                                  record->whenIdle = nullptr;
                                }
                                if (whenIdle) whenIdle();
                              },
                              shared});
    g_idle_add(&BackgroundRunner::runPosted, record);
  };
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error& e) {
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      --shared_->running;
    }
    done(Answer{false, hostError(contract::errors::kTaskStartFailed, {{"reason", e.what()}}).text});
  }
}

void BackgroundRunner::stop(std::function<void()> whenIdle) {
  shared_->cancel.cancel();
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->running > 0) {
      shared_->whenIdle = std::move(whenIdle);
      return;
    }
    shared_->whenIdle = nullptr;
  }
  if (whenIdle) whenIdle();
}

bool BackgroundRunner::waitIdle(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  return shared_->idle.wait_for(lock, limit, [this] { return shared_->running == 0; });
}

BackgroundRunner::~BackgroundRunner() {
  stop();
  waitIdle(kEndWait);
}

}  // namespace quorin::gtk
