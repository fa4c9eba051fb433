// The per-user folders and the host's own directory.
#pragma once

#include <optional>
#include <string>

#include "app/result.h"

namespace quorin::gtk {

// Directory that holds the running executable, if it can be resolved.
std::optional<std::string> executableDir();
// g_get_user_cache_dir() + "/" + identifier: the application cache directory.
std::string appCacheDir();
// g_get_user_data_dir() + "/" + identifier: where the web view keeps its storage.
std::string appDataDir();
// g_get_user_state_dir() ($XDG_STATE_HOME) + "/" + identifier: the host's own state,
// such as the files the user opened.
std::string appStateDir();
// Adds a file the user opened to the desktop's own list of recent files.
void addToDesktopRecent(const std::string& path);
// The temporary directory of the page's file scope: a folder of ours that only the
// user can enter, never the shared /tmp (whose direct children belong to other
// programs). $XDG_RUNTIME_DIR/com.quorin.reader when the session has a runtime
// directory; otherwise a fresh mkdtemp folder under the system's temporary directory,
// removed with its files when this object goes.
class PrivateTempDir {
 public:
  static Result<PrivateTempDir> create();
  ~PrivateTempDir();
  PrivateTempDir(PrivateTempDir&& other) noexcept : path_(std::move(other.path_)), owned_(other.owned_) {
    other.owned_ = false;
  }
  PrivateTempDir& operator=(PrivateTempDir&&) = delete;
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;
  const std::string& path() const { return path_; }  // canonical form

 private:
  PrivateTempDir(std::string path, bool owned) : path_(std::move(path)), owned_(owned) {}
  std::string path_;
  bool owned_;  // made by mkdtemp for this run: removed at the end
};

}  // namespace quorin::gtk
