// The files the user opened, by document key, kept across runs so that a shelf entry
// can reopen its file without a dialog. One private JSON file (mode 0600), written
// whole to a temporary file beside it and renamed over it, so that a crash leaves the
// old list or the new one, never half of either. Each entry keeps the path and what
// tells whether the file is still the one that was opened: its size, modification
// time, device and inode. The page never sees these paths.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/result.h"
#include "contract.h"

namespace quorin {

struct RecentFile {
  std::string key;   // the page's document key
  std::string path;  // absolute
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;  // modification time, nanoseconds since the epoch
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

inline constexpr std::size_t kRecentMax = contract::limits::kShelfEntries;

// Where a remembered file stands now.
enum class FileNow {
  Same,     // the very file, unchanged
  Changed,  // something is at the path, but not that file as it was (size, time or identity)
  Missing,  // nothing readable is there
};

// The entry for `path` as the file is now, or the reason it cannot be read.
Result<RecentFile> describeFile(const std::string& key, const std::string& path);
FileNow checkFile(const RecentFile& entry);

class RecentFiles {
 public:
  // The list kept in `file`. A missing file is an empty list. A damaged or unreadable
  // one is an empty list too: it is moved aside to `file` + ".bad", and `warn` gets
  // one line saying so.
  static RecentFiles load(std::string file, const std::function<void(const std::string&)>& warn);

  // `entry` first, replacing the one of its key; the oldest beyond kRecentMax drop off.
  // Gives whether the list changed (the same file reopened changes nothing).
  bool note(RecentFile entry);
  const RecentFile* find(const std::string& key) const;
  bool forget(const std::string& key);
  void clear() { entries_.clear(); }
  const std::vector<RecentFile>& entries() const { return entries_; }

  // Writes the list: a temporary file (0600) in the same folder, flushed to disk,
  // then renamed over the file.
  Status save() const;

 private:
  explicit RecentFiles(std::string file) : file_(std::move(file)) {}
  std::string file_;
  std::vector<RecentFile> entries_;
};

}  // namespace quorin
