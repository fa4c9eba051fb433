// The per-user folders and the host's own directory.
#pragma once

#include <optional>
#include <string>

namespace quorin::gtk {

// Directory that holds the running executable, if it can be resolved.
std::optional<std::string> executableDir();
// g_get_user_cache_dir() + "/" + identifier: the application cache directory.
std::string appCacheDir();
// g_get_user_data_dir() + "/" + identifier: where the web view keeps its storage.
std::string appDataDir();
// The user's temporary directory in canonical form.
std::string tempDir();

}  // namespace quorin::gtk
