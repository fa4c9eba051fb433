// The page's requests about recently opened files, by document key only:
//   recent_note {key, name, size, modified}: the page has opened, under `key`, a file
//     the user chose (picked, named on the command line, dropped, or offered again);
//     the host finds it among the chosen files and remembers its path. Answers
//     whether it did.
//   recent_open {key}: offers the remembered file again through a one-time URL:
//     {url, name, modified, changed} (changed: it is no longer the file that was
//     opened, so the page treats it as new), {missing: true, folder} when nothing
//     readable is there any more, or null for a key the host does not know.
//   recent_keys {}: the keys of every file remembered, the most recent first (the
//     host owns the list: the shelf shows no file entry that the host has not kept).
//   recent_forget {key}, recent_clear {}: the shelf lost one entry, or all.
// Every change is written to the state file at once.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/chosen_files.h"
#include "app/json.h"
#include "app/launch_file.h"
#include "app/recent_files.h"

namespace quorin {

class RecentService {
 public:
  // `noted(path)` is told of every file remembered (the desktop's own recent list);
  // `warn` of a state file that could not be written.
  RecentService(RecentFiles& files, ChosenFiles& chosen, LaunchFile& offers,
                std::function<void(const std::string&)> noted, std::function<void(const std::string&)> warn)
      : files_(files), chosen_(chosen), offers_(offers), noted_(std::move(noted)), warn_(std::move(warn)) {}

  // The answer to command `name`, or nullopt when it is not one of these.
  std::optional<Result<Json>> handle(const std::string& name, const Json& args);

 private:
  Result<Json> note(const Json& args);
  Result<Json> open(const std::string& key);
  void save();

  RecentFiles& files_;
  ChosenFiles& chosen_;
  LaunchFile& offers_;
  std::function<void(const std::string&)> noted_;
  std::function<void(const std::string&)> warn_;
};

}  // namespace quorin
