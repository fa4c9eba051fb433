// Running another program, bounded. Declared here, implemented by the platform layer
// (platform/process_posix.cpp): always an argument vector, never a shell. A run can be
// given a time limit, an address-space limit, bounds on what it may write, a callback
// per line of standard output, and a cancellation that another thread sets. The
// program runs in a process group of its own, and every way a run is cut short kills
// that whole group, so helpers it started die with it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/result.h"

namespace quorin {

struct ExitStatus {
  bool signaled = false;
  int code = 0;    // exit code when !signaled
  int signal = 0;  // terminating signal when signaled
  bool success() const { return !signaled && code == 0; }
};

// Set from any thread to stop the runs that watch it; a run notices within a tenth
// of a second, kills its process group and returns.
class Cancellation {
 public:
  void cancel() { flag_.store(true); }
  bool cancelled() const { return flag_.load(); }

 private:
  std::atomic<bool> flag_{false};
};

// What to do with one captured output stream once it passes `limit` bytes.
struct StreamBound {
  enum class Policy {
    KeepLast,  // go on draining, keep only the last `limit` bytes
    Fail,      // stop the program: the run ends as OutputTooLarge
  };
  std::size_t limit = 0;  // 0: no limit
  Policy policy = Policy::KeepLast;

  static StreamBound keepLast(std::size_t bytes) { return {bytes, Policy::KeepLast}; }
  static StreamBound failAbove(std::size_t bytes) { return {bytes, Policy::Fail}; }
};

struct ProcessOptions {
  // false: standard output and error are the host's own. true: both are captured
  // through pipes drained together, so that neither can fill up and stall the
  // program. Standard input is the null device either way, unless `input` is given.
  bool capture = true;
  // Bytes the program reads on its standard input (a pipe, closed after them), for
  // what must not appear in its arguments or environment, such as a password. At
  // most kMaxProcessInput bytes: they are written whole before the program runs.
  std::optional<std::string> input;
  StreamBound out;
  StreamBound err;
  // Called on the running thread with each line of standard output, without its
  // line feed (capture only). Lines longer than 64 KiB arrive in pieces.
  std::function<void(const std::string&)> onOutputLine;
  std::optional<std::chrono::milliseconds> timeLimit;
  std::optional<std::size_t> addressSpaceLimit;  // bytes, RLIMIT_AS of the program
  const Cancellation* cancel = nullptr;          // not owned; outlives the run
  // Asked on the running thread every few tens of milliseconds: true ends the run
  // as Cancelled, as the cancellation does (for a caller whose reader went away).
  std::function<bool()> abandoned;
};

inline constexpr std::size_t kMaxProcessInput = 4096;

struct ProcessRun {
  enum class End {
    Exited,          // the program ended by itself (status says how)
    TimedOut,        // killed at the time limit
    Cancelled,       // killed because the cancellation was set
    OutputTooLarge,  // killed because a Fail-bounded stream passed its limit
  };
  End end = End::Exited;
  ExitStatus status;
  std::string out;             // raw bytes of standard output (the last ones when bounded)
  std::string err;             // raw bytes of standard error
  std::size_t outDropped = 0;  // bytes of standard output not kept
  std::size_t errDropped = 0;
};

// Runs `program` (a path; no search) with `args` and waits for it. The program gets
// the host's environment and working directory and no descriptor of the host other
// than its standard streams. A failure to start is the platform's error description.
Result<ProcessRun> runProcess(const std::string& program, const std::vector<std::string>& args,
                              const ProcessOptions& options = {});

}  // namespace quorin
