// Closing the window: it disappears at once, its long commands are told to stop, and
// the page is told it is going away, as a browser does when a page is unloaded, so
// that it writes its pending reading position. The window is destroyed once the page
// has answered (or the flush limit has passed) and the long commands have ended (or
// the task limit has passed): a test driver that watches the view may end the whole
// process as soon as it goes, and a killed host would leave a converter's children
// and files behind. A page that never answers does not keep the window open, and
// asking to close again while waiting changes nothing.
#pragma once

#include <chrono>

#include "app/crash_backoff.h"

namespace quorin {

class CloseFlush {
 public:
  static constexpr std::chrono::milliseconds kLimit{1500};
  static constexpr std::chrono::milliseconds kTaskLimit{5000};

  explicit CloseFlush(MonotonicClock now) : now_(std::move(now)) {}

  // The user (or the view) asked to close. True the first time only: the caller then
  // hides the window, stops the long commands, asks the page to flush, and calls
  // wake() after remaining().
  bool requested();
  // The page has answered; the long commands have all ended; the waiting timer fired.
  // Each is true when the window is to be destroyed now (once).
  bool flushed();
  bool tasksEnded();
  bool wake();
  // Time until the next limit that would end the wait (zero when not waiting).
  std::chrono::milliseconds remaining() const;
  bool waiting() const { return state_ == State::Waiting; }

 private:
  enum class State { Open, Waiting, Done };
  bool finishIfReady();
  std::chrono::milliseconds elapsed() const { return now_() - since_; }

  MonotonicClock now_;
  std::chrono::milliseconds since_{0};
  State state_ = State::Open;
  bool pageDone_ = false;
  bool tasksDone_ = false;
};

}  // namespace quorin
