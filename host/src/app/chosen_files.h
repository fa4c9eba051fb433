// Files the user picked in the host's own file dialog during this run, and the one
// named on its command line. The page may ask the host to read such a file where it
// lies instead of handing its bytes over again, naming it by what the page knows of
// it: its name, size and modification time. The host never takes a path from the
// page; it only finds one it was given by the user, and only while the file is still
// as it was picked.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "app/services.h"

namespace quorin {

class ChosenFiles {
 public:
  // Remembers a picked file (the newest few are kept): the file its path leads to
  // now (links resolved), by its device and inode. A path that leads to no regular
  // file is not kept.
  void add(const std::string& path);
  // A picked file named `name` (the last component of the path picked) that is still
  // the very file picked (same device and inode, its resolved path not a link now)
  // and a regular file of `size` bytes, modified within the same second as
  // `modifiedMs` (milliseconds since the epoch, as the page's File gives it); the
  // newest first. It is given open: whoever reads it reads the file checked.
  struct Found {
    std::string path;                // the resolved path
    std::shared_ptr<UniqueFd> file;  // open for reading, at offset 0
  };
  std::optional<Found> find(const std::string& name, std::uint64_t size, double modifiedMs) const;
  // The same without the time: the newest picked file of that name that is still the
  // very file picked and now a regular file of `size` bytes. (A file the web view
  // reads in its sandbox may reach the page with another modification time.)
  std::optional<std::string> findNamed(const std::string& name, std::uint64_t size) const;
  // The same, open, as find gives it.
  std::optional<Found> findAnyTime(const std::string& name, std::uint64_t size) const;

 private:
  std::optional<Found> match(const std::string& name, std::uint64_t size, const double* modifiedMs) const;

  struct Entry {
    std::string name;      // the last component of the path picked
    std::string resolved;  // the path with every link resolved
    dev_t device;
    ino_t inode;
  };
  std::deque<Entry> entries_;
};

}  // namespace quorin
