/*
 * Holds the window's closing in a state that moves from Open to Waiting to Done and never back.
 * Each event records its part and then asks finishIfReady, which returns true once, on the move to
 * Done.
 */
#include "app/close_flush.h"

#include <algorithm>

namespace quorin {

bool CloseFlush::requested() {
  if (state_ != State::Open) return false;
  state_ = State::Waiting;
  since_ = now_();
  return true;
}

bool CloseFlush::finishIfReady() {
  if (state_ != State::Waiting) return false;
  const auto t = elapsed();
  // Each condition has its own limit: with the page silent and tasks ended at 300 ms, the wait
  // ends at 1500 ms.
  if (!(pageDone_ || t >= kLimit) || !(tasksDone_ || t >= kTaskLimit)) return false;
  state_ = State::Done;
  return true;
}

bool CloseFlush::flushed() {
  if (state_ != State::Waiting) return false;
  pageDone_ = true;
  return finishIfReady();
}

bool CloseFlush::tasksEnded() {
  if (state_ != State::Waiting) return false;
  tasksDone_ = true;
  return finishIfReady();
}

bool CloseFlush::wake() { return finishIfReady(); }

std::chrono::milliseconds CloseFlush::remaining() const {
  if (state_ != State::Waiting) return std::chrono::milliseconds{0};
  const auto t = elapsed();
  // The next limit still to pass among those not met otherwise.
  const auto limit = !pageDone_ && t < kLimit ? kLimit : kTaskLimit;
  // At 400 ms with no answer this gives 1100 ms; at 1500 ms with tasks still running it gives 3500
  // ms, so a second wake is needed.
  return std::max(limit - t, std::chrono::milliseconds{0});
}

}  // namespace quorin
