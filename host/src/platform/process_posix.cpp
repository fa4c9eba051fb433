// Running another program on Linux: fork and execv with an argument vector, no shell.
// The child gets a process group of its own, the null device as standard input,
// optionally the two capture pipes and an address-space limit, and every other
// descriptor of the host is closed at exec. Everything the child touches between fork
// and exec is prepared beforehand, since only async-signal-safe calls are allowed
// there (the host has many threads).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/process.h"
#include "app/services.h"
#include "contract.h"

extern char** environ;

namespace quorin {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kSlice{50};       // how often limits and cancellation are looked at
constexpr std::chrono::milliseconds kEndGrace{2000};  // draining after the program ended or was killed
// Longer output lines reach onOutputLine in pieces of this size (the PDF helper's
// page lines are put back together from them).
constexpr std::size_t kLongestLine = contract::limits::kPdfLinePieceBytes;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read.reset(fds[0]);
    write.reset(fds[1]);
    return true;
  }
};

// Marks every descriptor from 3 on close-on-exec (async-signal-safe).
void closeOthersOnExec() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void childFail(int report) {
  const int err = errno;
  ssize_t ignored = ::write(report, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

// Collects one captured stream under its bound.
class Sink {
 public:
  Sink(const StreamBound& bound, std::string& text, std::size_t& dropped)
      : bound_(bound), text_(text), dropped_(dropped) {}

  // False once a Fail-bounded stream has passed its limit.
  bool add(const char* data, std::size_t n) {
    if (over_) return false;
    text_.append(data, n);
    if (bound_.limit == 0 || text_.size() <= bound_.limit) return true;
    if (bound_.policy == StreamBound::Policy::Fail) {
      dropped_ += text_.size() - bound_.limit;
      text_.resize(bound_.limit);
      over_ = true;
      return false;
    }
    if (text_.size() >= 2 * bound_.limit) trim();  // amortised: the front is cut rarely
    return true;
  }
  void finish() {
    if (bound_.limit != 0 && text_.size() > bound_.limit) trim();
  }

 private:
  void trim() {
    const std::size_t cut = text_.size() - bound_.limit;
    text_.erase(0, cut);
    dropped_ += cut;
  }
  const StreamBound& bound_;
  std::string& text_;
  std::size_t& dropped_;
  bool over_ = false;
};

// Splits standard output into lines for the caller's callback.
class LineSplitter {
 public:
  explicit LineSplitter(const std::function<void(const std::string&)>& onLine) : onLine_(onLine) {}
  void add(const char* data, std::size_t n) {
    if (!onLine_) return;
    const char* const end = data + n;
    while (data < end) {
      // Up to the next line feed, or as much as the longest line still takes.
      const std::size_t room = kLongestLine - partial_.size();
      const std::size_t span = std::min<std::size_t>(end - data, room);
      const auto* feed = static_cast<const char*>(std::memchr(data, '\n', span));
      const char* stop = feed ? feed : data + span;
      partial_.append(data, stop);
      data = feed ? feed + 1 : stop;
      if (feed || partial_.size() >= kLongestLine) {
        onLine_(partial_);
        partial_.clear();
      }
    }
  }
  void finish() {
    if (onLine_ && !partial_.empty()) onLine_(partial_);
    partial_.clear();
  }

 private:
  const std::function<void(const std::string&)>& onLine_;
  std::string partial_;
};

bool hasExited(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie: its pid, and so its group id, stay taken until
  // it is reaped, so killing the group afterwards cannot hit a stranger.
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

ExitStatus reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ExitStatus s;
  if (WIFSIGNALED(status)) {
    s.signaled = true;
    s.signal = WTERMSIG(status);
  } else {
    s.code = WEXITSTATUS(status);
  }
  return s;
}

}  // namespace

Result<ProcessRun> runProcess(const std::string& program, const std::vector<std::string>& args,
                              const ProcessOptions& options) {
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(owned.size() + 1);
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  Pipe out, err, report, in;
  if ((options.capture && (!out.open() || !err.open())) || !report.open()) return Err{osErrorText(errno)};
  if (options.input) {
    // Written whole before the program starts: a pipe holds far more than this.
    if (options.input->size() > kMaxProcessInput) return Err{osErrorText(E2BIG)};
    if (!in.open()) return Err{osErrorText(errno)};
    const std::string& bytes = *options.input;
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(in.write.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Err{osErrorText(errno)};
      done += static_cast<std::size_t>(n);
    }
    in.write.reset();
  }
  Fd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (devNull.get() < 0) return Err{osErrorText(errno)};
  rlimit asLimit{};
  if (options.addressSpaceLimit) asLimit.rlim_cur = asLimit.rlim_max = *options.addressSpaceLimit;

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return Err{osErrorText(errno)};
  if (pid == 0) {
    // The child: async-signal-safe calls only, until execve.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    if (::setpgid(0, 0) != 0) childFail(report.write.get());
    // Should the host die without stopping it (killed, crashed), the program goes too.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    if (options.addressSpaceLimit && ::setrlimit(RLIMIT_AS, &asLimit) != 0) childFail(report.write.get());
    if (::dup2(options.input ? in.read.get() : devNull.get(), 0) < 0) childFail(report.write.get());
    if (options.capture && (::dup2(out.write.get(), 1) < 0 || ::dup2(err.write.get(), 2) < 0))
      childFail(report.write.get());
    closeOthersOnExec();
    ::execve(program.c_str(), argv.data(), environ);
    childFail(report.write.get());
  }
  ::setpgid(pid, pid);  // also here, so that the group exists before any kill below
  in.read.reset();
  out.write.reset();
  err.write.reset();
  report.write.reset();

  // The report pipe closes at exec; an errno arrives on it when exec failed.
  int childErr = 0;
  ssize_t got;
  while ((got = ::read(report.read.get(), &childErr, sizeof childErr)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof childErr)) {
    reap(pid);
    return Err{osErrorText(childErr)};
  }

  ProcessRun run;
  Sink sinks[2] = {Sink(options.out, run.out, run.outDropped), Sink(options.err, run.err, run.errDropped)};
  LineSplitter lines(options.onOutputLine);
  pollfd fds[2] = {{out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}};
  int open = options.capture ? 2 : 0;

  const auto start = Clock::now();
  std::optional<Clock::time_point> endedAt;  // when the program ended or was killed
  bool killed = false;
  auto killGroup = [&](ProcessRun::End why) {
    if (!killed) run.end = why;
    killed = true;
    ::kill(-pid, SIGKILL);
  };
  std::vector<char> buf(1 << 16);

  for (;;) {
    if (!killed) {
      if ((options.cancel && options.cancel->cancelled()) || (options.abandoned && options.abandoned())) {
        killGroup(ProcessRun::End::Cancelled);
      } else if (options.timeLimit && Clock::now() - start >= *options.timeLimit) killGroup(ProcessRun::End::TimedOut);
    }
    if (!endedAt && (killed || hasExited(pid))) {
      endedAt = Clock::now();
      // Helpers the program left running would hold the pipes open for ever.
      ::kill(-pid, SIGKILL);
    }
    if (endedAt && (open == 0 || Clock::now() - *endedAt >= kEndGrace) && hasExited(pid)) break;

    const int ready = ::poll(fds, 2, static_cast<int>(kSlice.count()));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; ready > 0 && i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buf.data(), buf.size());
      if (n > 0) {
        if (i == 0) lines.add(buf.data(), static_cast<std::size_t>(n));
        if (!sinks[i].add(buf.data(), static_cast<std::size_t>(n))) killGroup(ProcessRun::End::OutputTooLarge);
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // end of stream; the Pipe closes it
        --open;
      }
    }
  }
  lines.finish();
  sinks[0].finish();
  sinks[1].finish();
  run.status = reap(pid);
  return run;
}

}  // namespace quorin
