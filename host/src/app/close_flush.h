// Closing the window: it disappears at once and tells the page it is going away, as
// a browser does when a page is unloaded, so that the page writes its pending reading
// position; the window is destroyed once the page has answered, or when the time
// limit has passed, whichever comes first. A page that never answers does not keep
// the window open, and asking to close again while waiting changes nothing.
#pragma once

#include <chrono>

#include "app/crash_backoff.h"

namespace quorin {

class CloseFlush {
 public:
  static constexpr std::chrono::milliseconds kLimit{1500};

  explicit CloseFlush(MonotonicClock now, std::chrono::milliseconds limit = kLimit)
      : now_(std::move(now)), limit_(limit) {}

  // The user (or the view) asked to close. True the first time only: the caller then
  // hides the window, stops long tasks, asks the page to flush, and calls wake()
  // after remaining().
  bool requested();
  // The page has answered. True when the window is to be destroyed now (once).
  bool flushed();
  // The waiting timer fired. True when the limit has passed and the window is to be
  // destroyed now (once); otherwise, if still waiting, the caller waits remaining().
  bool wake();
  // Time left before the limit (zero when passed or not waiting).
  std::chrono::milliseconds remaining() const;
  bool waiting() const { return state_ == State::Waiting; }

 private:
  enum class State { Open, Waiting, Done };
  MonotonicClock now_;
  std::chrono::milliseconds limit_;
  std::chrono::milliseconds since_{0};
  State state_ = State::Open;
};

}  // namespace quorin
