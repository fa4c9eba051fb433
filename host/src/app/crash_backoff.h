// What to do when the page's web process crashes. A crashed page would leave the
// window blank, so it is loaded again (the reader's position is in its storage), each
// time a little later while crashes keep coming: at once, then after 1 s, 5 s and
// 30 s, counted over the last five minutes. A third crash within one minute stops the
// automatic reloads and asks the user instead; while that question is open, further
// crashes change nothing.
#pragma once

#include <chrono>
#include <deque>
#include <functional>

namespace quorin {

// Monotonic time, injected so that tests can drive it.
using MonotonicClock = std::function<std::chrono::milliseconds()>;

class CrashBackoff {
 public:
  struct Decision {
    enum class Kind {
      Reload,  // load the page again after `delay` (replacing any reload still pending)
      Ask,     // cancel any pending reload and ask the user whether to reload
      Ignore,  // the question is already open
    } kind;
    std::chrono::milliseconds delay{0};
  };

  explicit CrashBackoff(MonotonicClock now) : now_(std::move(now)) {}

  Decision crashed();
  // The user answered the question: true means reload now, and the count starts again.
  bool answered(bool reload);

 private:
  MonotonicClock now_;
  std::deque<std::chrono::milliseconds> crashes_;  // times of recent crashes
  bool asking_ = false;
};

}  // namespace quorin
