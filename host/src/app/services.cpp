#include "app/services.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorin {
namespace {

// Owns a file descriptor for the length of one operation.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now so that a failing close (a late write error) is reported.
  int release() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Err systemFailure(int err, const std::string& path) { return Err{osErrorText(err) + ": " + path}; }

}  // namespace

std::string osErrorText(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

PageServices::PageServices(std::string cacheDir, const std::string& tempDir)
    : cacheDir_(std::move(cacheDir)), scope_({cacheDir_, tempDir}) {}

std::string PageServices::join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
  }
  return out;
}

// Files are opened without following a link in the last component: a missing path is
// checked as given, and a dangling link there must not lead outside the scope.
Status PageServices::writeBinaryFile(const std::string& path, const std::string& contents) const {
  const auto target = scope_.check(path);
  if (!target) return Err{target.error()};
  Fd fd(::open(target->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return systemFailure(errno, path);
  size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = ::write(fd.get(), contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemFailure(errno, path);
    }
    done += static_cast<size_t>(n);
  }
  if (fd.release() != 0) return systemFailure(errno, path);
  return success();
}

Result<std::string> PageServices::readBinaryFile(const std::string& path) const {
  const auto target = scope_.check(path);
  if (!target) return Err{target.error()};
  Fd fd(::open(target->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return systemFailure(errno, path);
  std::string out;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemFailure(errno, path);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Status PageServices::removeFile(const std::string& path) const {
  const auto target = scope_.check(path);
  if (!target) return Err{target.error()};
  if (::unlink(target->c_str()) != 0) return systemFailure(errno, path);
  return success();
}

}  // namespace quorin
