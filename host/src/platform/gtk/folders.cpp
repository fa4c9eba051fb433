/*
 * Works out the per-user folders, the executable's directory and the page's private temporary
 * folder. PrivateTempDir::create prefers a fixed folder in the session's runtime directory,
 * checked by ensurePrivateFolder, and otherwise makes a fresh one with mkdtemp. The owned flag
 * records which it was, and only a fresh folder is emptied and removed by the destructor.
 */
#include "platform/gtk/folders.h"

#include <dirent.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "app/scope.h"
#include "app/services.h"
#include "app/settings.h"

namespace quorin::gtk {

std::optional<std::string> executableDir() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  const std::string exe(buf, static_cast<size_t>(n));
  const auto slash = exe.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // "/opt/app/bin/x" gives "/opt/app/bin", while "/x" gives "/" rather than an empty string.
  return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::string appCacheDir() { return std::string(g_get_user_cache_dir()) + "/" + settings::kIdentifier; }

std::string appDataDir() { return std::string(g_get_user_data_dir()) + "/" + settings::kIdentifier; }

std::string appStateDir() { return std::string(g_get_user_state_dir()) + "/" + settings::kIdentifier; }

void addToDesktopRecent(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // The conversion fails for a relative path, for one; the file is then simply not listed.
  if (!uri) return;
  gtk_recent_manager_add_item(gtk_recent_manager_get_default(), uri);
  g_free(uri);
}

namespace {

// A folder that exists, is no link, belongs to us and is closed to everyone else.
Status ensurePrivateFolder(const std::string& dir) {
  // An existing entry is accepted here and judged by the checks that follow.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Err{osErrorText(errno) + ": " + dir};
  struct stat st {};
  // lstat does not follow a link, so a link to a folder fails the directory test below.
  if (::lstat(dir.c_str(), &st) != 0) return Err{osErrorText(errno) + ": " + dir};
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return Err{"la carpeta temporal no es una carpeta propia: " + dir};
  // A folder left at 0755, say, is narrowed to 0700.
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return Err{osErrorText(errno) + ": " + dir};
  return success();
}

}  // namespace

Result<PrivateTempDir> PrivateTempDir::create() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Unset, empty or relative values lead to the mkdtemp folder. Once the value is absolute, a
  // failure is returned as an error, with no second try elsewhere.
  if (runtime && runtime[0] == '/') {
    const std::string dir = std::string(runtime) + "/" + settings::kIdentifier;
    const auto ready = ensurePrivateFolder(dir);
    if (!ready) return Err{ready.error()};
    return PrivateTempDir(canonicalPath(dir), false);
  }
  std::string pattern = std::string(g_get_tmp_dir()) + "/" + settings::kIdentifier + "-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place and creates the folder with mode 0700.
  if (!::mkdtemp(pattern.data())) return Err{osErrorText(errno) + ": " + pattern};
  return PrivateTempDir(canonicalPath(pattern), true);
}

// The scope admits only direct children, so the page can have left plain files and
// nothing deeper; anything else (a folder made by someone else) stays.
PrivateTempDir::~PrivateTempDir() {
  if (!owned_ || path_.empty()) return;
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir(path_.c_str()));
  if (dir) {
    while (const dirent* e = ::readdir(dir.get())) {
      const std::string name = e->d_name;
      // unlink does not remove folders, so a subfolder remains and makes the final rmdir fail,
      // leaving both in place.
      if (name != "." && name != "..") ::unlink((path_ + "/" + name).c_str());
    }
  }
  ::rmdir(path_.c_str());
}

}  // namespace quorin::gtk
