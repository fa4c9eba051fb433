#include "platform/gtk/folders.h"

#include <glib.h>
#include <unistd.h>

#include <climits>

#include "app/scope.h"
#include "app/settings.h"

namespace quorin::gtk {

std::optional<std::string> executableDir() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  const std::string exe(buf, static_cast<size_t>(n));
  const auto slash = exe.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::string appCacheDir() { return std::string(g_get_user_cache_dir()) + "/" + settings::kIdentifier; }

std::string appDataDir() { return std::string(g_get_user_data_dir()) + "/" + settings::kIdentifier; }

std::string tempDir() {
  const std::string tmp = g_get_tmp_dir();
  const std::string canonical = canonicalPath(tmp);
  return canonical.empty() ? tmp : canonical;
}

}  // namespace quorin::gtk
