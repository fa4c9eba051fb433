/*
 * Keeps crash times in a deque: its length picks the reload delay, and the number within the last
 * minute decides whether to ask instead.
 */
#include "app/crash_backoff.h"

#include <algorithm>

namespace quorin {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds kWindow{5 * 60 * 1000};  // crashes older than this are forgotten
constexpr milliseconds kBurst{60 * 1000};       // three crashes within this ask the user
constexpr std::size_t kBurstCount = 3;
constexpr milliseconds kDelays[] = {milliseconds{0}, milliseconds{1000}, milliseconds{5000}, milliseconds{30000}};

}  // namespace

CrashBackoff::Decision CrashBackoff::crashed() {
  const milliseconds now = now_();
  crashes_.push_back(now);
  while (!crashes_.empty() && now - crashes_.front() > kWindow) crashes_.pop_front();
  const auto lastMinute = static_cast<std::size_t>(
      std::count_if(crashes_.begin(), crashes_.end(), [&](milliseconds t) { return now - t <= kBurst; }));
  // Crashes at 0, 40, 80 and 120 s never put three in one minute, so they reach the 30 s delay.
  if (lastMinute >= kBurstCount) {
    if (asking_) return {Decision::Kind::Ignore};
    asking_ = true;
    return {Decision::Kind::Ask};
  }
  // The crash just pushed has age zero and is never trimmed, so the size is at least 1 and this
  // cannot wrap.
  const std::size_t step = std::min(crashes_.size(), std::size(kDelays)) - 1;
  return {Decision::Kind::Reload, kDelays[step]};
}

bool CrashBackoff::answered(bool reload) {
  asking_ = false;
  if (reload) crashes_.clear();
  return reload;
}

}  // namespace quorin
