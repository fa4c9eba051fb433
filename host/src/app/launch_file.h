// The one file named on the host's command line. The page never gets a way to read
// paths: it is told once of a one-time URL under the app's origin, and that URL
// serves exactly this file, once. The page then opens it through its usual open flow.
#pragma once

#include <optional>
#include <string>

#include "app/json.h"

namespace quorin {

inline constexpr const char* kLaunchPathPrefix = "/launch/";

class LaunchFile {
 public:
  LaunchFile() = default;  // no file named
  // `path` is absolute; `token` is random and long enough not to be guessed.
  LaunchFile(std::string path, std::string token) : path_(std::move(path)), token_(std::move(token)) {}

  // What the page is told, on its first asking only: {"url", "name", "modified"} for
  // a file that can be read (its modification time in milliseconds since the epoch),
  // {"error"} with the Spanish reason otherwise, null afterwards or when no file was
  // named.
  Json announce();
  // The file named, if any: the user chose it as surely as one picked in a dialog.
  const std::optional<std::string>& path() const { return path_; }
  // The file's path for the request path of the announced URL, once.
  std::optional<std::string> claim(const std::string& requestPath);

 private:
  std::optional<std::string> path_;
  std::string token_;
  bool announced_ = false;
  bool offered_ = false;  // the URL was given out
  bool claimed_ = false;
};

// Why `path` cannot be opened for reading as a file, in Spanish; nullopt when it can.
std::optional<std::string> unreadableReason(const std::string& path);

}  // namespace quorin
