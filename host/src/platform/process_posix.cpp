// Process launching on POSIX systems with posix_spawn: an argument vector, the host's
// environment and working directory unchanged, no shell. Descriptors other than the
// three standard streams are closed in the child.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "app/process.h"
#include "app/services.h"

extern char** environ;

namespace quorin {
namespace {

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&fa_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
};

class Pipe {
 public:
  Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return fds_[0] >= 0; }
  int read() const { return fds_[0]; }
  int write() const { return fds_[1]; }
  void closeRead() { closeFd(fds_[0]); }
  void closeWrite() { closeFd(fds_[1]); }

 private:
  static void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2];
};

void closeOthersInChild(posix_spawn_file_actions_t* fa) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(fa, 3);
#else
  (void)fa;  // descriptors opened by the host carry O_CLOEXEC
#endif
}

Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args, posix_spawn_file_actions_t* fa) {
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(owned.size() + 1);
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), fa, nullptr, argv.data(), environ);
  if (rc != 0) return Err{osErrorText(rc)};
  return pid;
}

ExitStatus waitFor(pid_t pid) {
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

Result<ExitStatus> runInheriting(const std::string& program, const std::vector<std::string>& args) {
  FileActions fa;
  closeOthersInChild(fa.get());
  const auto pid = spawn(program, args, fa.get());
  if (!pid) return Err{pid.error()};
  return waitFor(pid.value());
}

Result<CapturedRun> runCapturing(const std::string& program, const std::vector<std::string>& args) {
  Pipe out, err;
  if (!out.ok() || !err.ok()) return Err{osErrorText(errno)};
  FileActions fa;
  posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(fa.get(), out.write(), 1);
  posix_spawn_file_actions_adddup2(fa.get(), err.write(), 2);
  closeOthersInChild(fa.get());
  const auto pid = spawn(program, args, fa.get());
  if (!pid) return Err{pid.error()};
  out.closeWrite();
  err.closeWrite();

  CapturedRun run;
  pollfd fds[2] = {{out.read(), POLLIN, 0}, {err.read(), POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  char buf[1 << 16];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // end of stream; the Pipe closes it
        --open;
      }
    }
  }
  run.status = waitFor(pid.value());
  return run;
}

}  // namespace quorin
