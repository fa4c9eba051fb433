// The page services: the application cache directory, path joining, and writing,
// reading and removing files inside the file scope. Bytes are held in std::string.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/result.h"
#include "app/scope.h"
#include "contract.h"

namespace quorin {

// Owns a file descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  // Gives the descriptor up to a new owner.
  int release();
  // Closes now so that a failing close (a late write error) is reported: 0 or errno.
  int close();

 private:
  int fd_;
};

// How far the page's files may fill their directory and its file system.
struct DiskBounds {
  std::uint64_t maxDirBytes = contract::limits::kCacheDirBytes;    // the files of one directory
  std::uint64_t minFreeBytes = contract::limits::kCacheFreeBytes;  // left free on its file system
};

class PageServices {
 public:
  // `cacheDir` is the application cache directory; the scope admits its direct
  // children and those of `tempDir`.
  PageServices(std::string cacheDir, const std::string& tempDir, DiskBounds bounds = {});

  const std::string& appCacheDir() const { return cacheDir_; }
  const FileScope& scope() const { return scope_; }

  // Parts joined with one "/" between consecutive parts (a part that already ends
  // with "/" gets none added); empty parts are skipped.
  static std::string join(const std::vector<std::string>& parts);

  // File bytes a slice at a time, so that nothing holds a whole large file. Writing
  // at offset 0 creates the file or empties it first; a later offset writes into the
  // file as it stands, which must exist. A write that would take the files of its
  // directory past DiskBounds::maxDirBytes, or leave less than minFreeBytes free on
  // its file system, is refused before a byte is written. Reading gives up to `length` bytes from
  // `offset` (fewer at the end of the file) and the file's size.
  Status writeSlice(const std::string& path, std::uint64_t offset, const char* data, std::size_t size) const;
  struct Slice {
    std::string bytes;
    std::uint64_t fileSize = 0;
  };
  Result<Slice> readSlice(const std::string& path, std::uint64_t offset, std::size_t length) const;
  // Removes a file (never a directory); a link is removed, not its target.
  Status removeFile(const std::string& path) const;

  // The checked descriptors behind reading and writing: only regular files inside
  // the scope are opened, a link in the last component is never followed, and a FIFO
  // or device is refused at once instead of blocking. Writing creates the file or
  // empties it, or with `keep` opens the existing file as it stands.
  Result<UniqueFd> openForReading(const std::string& path) const;
  Result<UniqueFd> openForWriting(const std::string& path, bool keep = false) const;

 private:
  Status checkRoom(const std::string& target, std::uint64_t end, bool keep, const std::string& path) const;

  std::string cacheDir_;
  FileScope scope_;
  DiskBounds bounds_;
};

// "<system message> (os error N)", the form every system failure is reported in.
std::string osErrorText(int err);

}  // namespace quorin
