// Process launching as the converter needs it. Declared here, implemented by the
// platform layer (platform/process_posix.cpp): always an argument vector, never a shell.
#pragma once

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

struct CapturedRun {
  ExitStatus status;
  std::string out;  // raw bytes of standard output
  std::string err;  // raw bytes of standard error
};

// Runs `program` with `args` and the host's own standard streams, and waits for it.
// A failure to start is the platform's error description.
Result<ExitStatus> runInheriting(const std::string& program, const std::vector<std::string>& args);

// Runs `program` with `args`, standard input from the null device, and both output
// streams captured in full, drained together so that neither pipe can fill up.
Result<CapturedRun> runCapturing(const std::string& program, const std::vector<std::string>& args);

}  // namespace quorin
