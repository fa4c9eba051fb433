#include "app/close_flush.h"

namespace quorin {

bool CloseFlush::requested() {
  if (state_ != State::Open) return false;
  state_ = State::Waiting;
  since_ = now_();
  return true;
}

bool CloseFlush::flushed() {
  if (state_ != State::Waiting) return false;
  state_ = State::Done;
  return true;
}

bool CloseFlush::wake() {
  if (state_ != State::Waiting || remaining().count() > 0) return false;
  state_ = State::Done;
  return true;
}

std::chrono::milliseconds CloseFlush::remaining() const {
  if (state_ != State::Waiting) return std::chrono::milliseconds{0};
  const auto left = limit_ - (now_() - since_);
  return left.count() > 0 ? left : std::chrono::milliseconds{0};
}

}  // namespace quorin
