// The window's crash back-off and close-and-flush policies, driven by a fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/close_flush.h"
#include "app/crash_backoff.h"

namespace quorin {
namespace {

using std::chrono::milliseconds;

// A hand-moved clock: the tests add to `t` and the policies read the new time on their next call,
// so minutes of back-off pass without sleeping. The returned function holds a pointer to this
// object, so the FakeClock must outlive the policy built on it and must not be moved; each test
// declares it first for that reason.
struct FakeClock {
  milliseconds t{1000000};
  MonotonicClock clock() {
    return [this] { return t; };
  }
};

// Flattens a decision to text so that a whole run of crashes compares as one vector. The delay, in
// milliseconds, appears only for a reload.
std::string describe(const CrashBackoff::Decision& d) {
  switch (d.kind) {
    case CrashBackoff::Decision::Kind::Reload:
      return "reload " + std::to_string(d.delay.count());
    case CrashBackoff::Decision::Kind::Ask:
      return "ask";
    case CrashBackoff::Decision::Kind::Ignore:
      return "ignore";
  }
  return "?";
}

// The gaps add up from the first crash. In {0, 30, 31} the third comes 61 s after the first, so it
// still reloads, while {0, 30, 30} lands on 60 s and asks. In {0, 200, 101} the first crash is 301
// s old by the third and drops out, leaving two that count and a 1000 ms delay.
TEST(CrashBackoff, DelaysGrowWithRecentCrashesAndABurstAsks) {
  // Each case: the seconds between consecutive crashes, and what each crash decides.
  struct Case {
    const char* name;
    std::vector<int> gaps;
    std::vector<std::string> decisions;
  } cases[] = {
      {"first crash reloads at once", {0}, {"reload 0"}},
      {"spread crashes back off 0/1/5/30 s and stay at 30 s",
       {0, 61, 61, 61, 61},
       {"reload 0", "reload 1000", "reload 5000", "reload 30000", "reload 30000"}},
      {"three within a minute ask; more while asking are ignored",
       {0, 20, 20, 5},
       {"reload 0", "reload 1000", "ask", "ignore"}},
      {"the third crash just over a minute after the first reloads",
       {0, 30, 31},
       {"reload 0", "reload 1000", "reload 5000"}},
      {"the third crash exactly a minute after the first asks", {0, 30, 30}, {"reload 0", "reload 1000", "ask"}},
      {"crashes older than five minutes are forgotten", {0, 200, 101}, {"reload 0", "reload 1000", "reload 1000"}},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    CrashBackoff backoff(clock.clock());
    std::vector<std::string> got;
    for (int gap : c.gaps) {
      clock.t += milliseconds{gap * 1000};
      got.push_back(describe(backoff.crashed()));
    }
    EXPECT_EQ(got, c.decisions) << c.name;
  }
}

TEST(CrashBackoff, TheAnswerDecidesAndOnlyReloadingStartsTheCountAgain) {
  for (bool reload : {true, false}) {
    FakeClock clock;
    CrashBackoff backoff(clock.clock());
    // Three crashes at the same instant form a burst, so the question is pending when the answer
    // arrives.
    for (int i = 0; i < 3; ++i) backoff.crashed();
    EXPECT_EQ(backoff.answered(reload), reload);
    clock.t += milliseconds{1000};
    // After "reload" the next crash is a first one; after "no" the burst still counts
    // and the question is asked again.
    EXPECT_EQ(describe(backoff.crashed()), reload ? "reload 0" : "ask") << reload;
  }
}

TEST(CloseFlush, TheWindowGoesOnceThePageAndTheTasksAreDoneOrTheirLimitsPass) {
  enum Event { Request, Flushed, Tasks, Wake };
  struct Step {
    int afterMs;
    Event event;
    // What the call must return: true only on the step at which the window is to close.
    bool result;
  };
  // Both limits run from the request, not from the previous step. When tasks never end, the wake
  // at 10 + 1490 = 1500 ms closes nothing, and the one 3500 ms later, at 5000 ms, does.
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"page answers, then tasks end", {{0, Request, true}, {200, Flushed, false}, {300, Tasks, true}}},
      {"tasks end, then page answers", {{0, Request, true}, {0, Tasks, false}, {200, Flushed, true}}},
      {"page never answers", {{0, Request, true}, {0, Tasks, false}, {1500, Wake, true}, {100, Flushed, false}}},
      {"tasks never end", {{0, Request, true}, {10, Flushed, false}, {1490, Wake, false}, {3500, Wake, true}}},
      {"neither: the task limit closes", {{0, Request, true}, {1500, Wake, false}, {3500, Wake, true}}},
      {"a second request while waiting is ignored",
       {{0, Request, true}, {10, Request, false}, {0, Tasks, false}, {10, Flushed, true}}},
      {"a timer that fires early does not close",
       {{0, Request, true}, {0, Tasks, false}, {1000, Wake, false}, {500, Wake, true}}},
      {"nothing counts before a request",
       {{0, Flushed, false}, {0, Tasks, false}, {2000, Wake, false}, {0, Request, true}, {0, Wake, false}}},
      {"a request after closing is ignored",
       {{0, Request, true}, {0, Tasks, false}, {0, Flushed, true}, {0, Request, false}, {0, Wake, false}}},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    // One object takes all the steps of a case, so each result depends on the calls before it.
    CloseFlush close(clock.clock());
    int i = 0;
    for (const auto& s : c.steps) {
      clock.t += milliseconds{s.afterMs};
      const bool got = s.event == Request   ? close.requested()
                       : s.event == Flushed ? close.flushed()
                       : s.event == Tasks   ? close.tasksEnded()
                                            : close.wake();
      EXPECT_EQ(got, s.result) << c.name << ", step " << i++;
    }
  }
}

TEST(CloseFlush, RemainingCountsDownToTheNextLimit) {
  FakeClock clock;
  CloseFlush close(clock.clock());
  EXPECT_EQ(close.remaining(), milliseconds{0});
  close.requested();
  EXPECT_EQ(close.remaining(), CloseFlush::kLimit);
  clock.t += milliseconds{400};
  EXPECT_EQ(close.remaining(), milliseconds{1100});
  close.flushed();  // now only the tasks are waited for
  // The task limit also counts from the request, so the 400 ms already spent are taken off rather
  // than the wait starting afresh at the flush.
  EXPECT_EQ(close.remaining(), CloseFlush::kTaskLimit - milliseconds{400});
  clock.t += milliseconds{9000};
  // Long past the limit, the remainder stops at zero instead of going negative.
  EXPECT_EQ(close.remaining(), milliseconds{0});
}

}  // namespace
}  // namespace quorin
