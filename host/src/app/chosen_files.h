// Files the user picked in the host's own file dialog during this run, and the one
// named on its command line. The page may ask the host to read such a file where it
// lies instead of handing its bytes over again, naming it by what the page knows of
// it: its name, size and modification time. The host never takes a path from the
// page; it only finds one it was given by the user, and only while the file is still
// as it was picked.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace quorin {

class ChosenFiles {
 public:
  // Remembers a picked file (the newest few are kept).
  void add(const std::string& path);
  // The path of a picked file named `name` (its last component) that is now a
  // regular file of `size` bytes, modified within the same second as `modifiedMs`
  // (milliseconds since the epoch, as the page's File gives it); the newest first.
  std::optional<std::string> find(const std::string& name, std::uint64_t size, double modifiedMs) const;
  // The same without the time: the newest picked file of that name that is now a
  // regular file of `size` bytes. (A file the web view reads in its sandbox may reach
  // the page with another modification time.)
  std::optional<std::string> findNamed(const std::string& name, std::uint64_t size) const;

 private:
  std::deque<std::string> paths_;
};

}  // namespace quorin
