#include "app/services.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/host_error.h"
#include "contract.h"

namespace quorin {
namespace {

Err systemFailure(int err, const std::string& path) { return Err{osErrorText(err) + ": " + path}; }

// Opens `target` without blocking and without following a link in its last
// component, and keeps it only when it is a regular file.
Result<UniqueFd> openRegular(const std::string& target, int flags, const std::string& path) {
  UniqueFd fd(::open(target.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (fd.get() < 0) return systemFailure(errno, path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return systemFailure(errno, path);
  if (!S_ISREG(st.st_mode)) return Err{"no es un archivo normal: " + path};
  // Reads and writes of the file itself may block as usual.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// The bytes the regular files directly in `dir` take, by their sizes.
std::uint64_t filesSize(const std::string& dir) {
  std::uint64_t total = 0;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  while (const dirent* e = ::readdir(d)) {
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      total += static_cast<std::uint64_t>(st.st_size);
  }
  ::closedir(d);
  return total;
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

int UniqueFd::close() {
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0 ? 0 : errno;
}

std::string osErrorText(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

PageServices::PageServices(std::string cacheDir, const std::string& tempDir, DiskBounds bounds)
    : cacheDir_(std::move(cacheDir)), scope_({cacheDir_, tempDir}), bounds_(bounds) {}

// The page's writes run one after another on the main thread, so what the directory
// holds cannot change between this check and the write.
Status PageServices::checkRoom(const std::string& target, std::uint64_t end, bool keep, const std::string& path) const {
  const std::string dir = target.substr(0, target.rfind('/'));
  struct stat st {};
  const std::uint64_t now =
      ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  // The file's size after the write: a first slice empties it first.
  const std::uint64_t after = keep ? std::max(now, end) : end;
  const std::uint64_t growth = after > now ? after - now : 0;
  if (growth == 0) return success();
  const std::uint64_t total = filesSize(dir) + growth;
  struct statvfs fs {};
  const bool full =
      ::statvfs(dir.c_str(), &fs) == 0 && std::uint64_t{fs.f_bavail} * fs.f_frsize < growth + bounds_.minFreeBytes;
  if (total > bounds_.maxDirBytes || full) {
    return hostError(contract::errors::kCacheFull,
                     {{"maxDirBytes", bounds_.maxDirBytes}, {"minFreeBytes", bounds_.minFreeBytes}, {"path", path}});
  }
  return success();
}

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
// checked as given, and a dangling link there must not lead outside the scope. A FIFO
// or device is refused before any byte moves: O_NONBLOCK keeps the open itself from
// waiting for a peer, and O_TRUNC is applied only once the file is known to be regular.
Result<UniqueFd> PageServices::openForWriting(const std::string& path, bool keep) const {
  const auto target = scope_.check(path);
  if (!target) return Err{target.error()};
  auto fd = openRegular(target.value(), keep ? O_WRONLY : O_WRONLY | O_CREAT, path);
  if (fd && !keep && ::ftruncate(fd->get(), 0) != 0) return systemFailure(errno, path);
  return fd;
}

Result<UniqueFd> PageServices::openForReading(const std::string& path) const {
  const auto target = scope_.check(path);
  if (!target) return Err{target.error()};
  return openRegular(target.value(), O_RDONLY, path);
}

Status PageServices::writeSlice(const std::string& path, std::uint64_t offset, const char* data,
                                std::size_t size) const {
  const auto target = scope_.check(path);
  if (!target) return Err{target.error()};
  if (auto room = checkRoom(target.value(), offset + size, offset > 0, path); !room) return room;
  auto fd = openForWriting(path, offset > 0);
  if (!fd) return Err{fd.error()};
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(fd->get(), data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemFailure(errno, path);
    }
    done += static_cast<std::size_t>(n);
  }
  if (const int err = fd->close()) return systemFailure(err, path);
  return success();
}

Result<PageServices::Slice> PageServices::readSlice(const std::string& path, std::uint64_t offset,
                                                    std::size_t length) const {
  const auto fd = openForReading(path);
  if (!fd) return Err{fd.error()};
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return systemFailure(errno, path);
  Slice slice;
  slice.fileSize = static_cast<std::uint64_t>(st.st_size);
  if (offset >= slice.fileSize) return slice;
  slice.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, slice.fileSize - offset)));
  std::size_t done = 0;
  while (done < slice.bytes.size()) {
    const ssize_t n =
        ::pread(fd->get(), &slice.bytes[done], slice.bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemFailure(errno, path);
    }
    if (n == 0) break;  // the file shrank meanwhile
    done += static_cast<std::size_t>(n);
  }
  slice.bytes.resize(done);
  return slice;
}

Status PageServices::removeFile(const std::string& path) const {
  const auto target = scope_.checkEntry(path);
  if (!target) return Err{target.error()};
  if (::unlink(target->c_str()) != 0) return systemFailure(errno, path);
  return success();
}

}  // namespace quorin
