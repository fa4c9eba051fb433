/*
 * Decides whether a path is a direct child of an admitted directory. Paths are resolved first and
 * then compared as plain text, so callers must use the returned path, not the one they passed in.
 */
#include "app/scope.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

namespace quorin {
namespace {

std::string withoutTrailingSeparators(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

std::string canonicalPath(const std::string& path) {
  // With a null buffer realpath allocates the result, which must go back through free.
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

FileScope::FileScope(const std::vector<std::string>& directories) {
  auto add = [this](const std::string& d) {
    if (!d.empty() && std::find(dirs_.begin(), dirs_.end(), d) == dirs_.end()) dirs_.push_back(d);
  };
  for (const auto& dir : directories) {
    if (dir.empty()) continue;
    const std::string plain = withoutTrailingSeparators(dir);
    add(plain);
    // Empty for a directory that does not exist yet, which add() ignores; an identical form is not
    // stored twice.
    add(canonicalPath(plain));
  }
}

bool FileScope::matches(std::string_view dir, std::string_view path) {
  // The root already ends in the separator, so its prefix is empty and "/a" matches.
  const std::string_view prefix = (dir == "/") ? std::string_view() : dir;
  if (path.size() < prefix.size() + 2) return false;  // separator and at least one character
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  if (path[prefix.size()] != '/') return false;
  // For "/tmp", "/tmp/a" passes, "/tmp/a/b" has a second separator, and "/tmpx/a" already failed
  // above.
  return path.find('/', prefix.size() + 1) == std::string_view::npos;
}

Result<std::string> FileScope::check(const std::string& path) const {
  std::string target = canonicalPath(path);
  if (target.empty()) target = path;
  for (const auto& dir : dirs_)
    if (matches(dir, target)) return target;
  return Err{"path not allowed on the configured scope: " + path};
}

Result<std::string> FileScope::checkEntry(const std::string& path) const {
  const auto slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // "." and ".." would name a directory other than a child of the parent, and a path without a
  // parent part cannot be resolved.
  if (slash != std::string::npos && slash > 0 && !name.empty() && name != "." && name != "..") {
    const std::string parent = canonicalPath(path.substr(0, slash));
    const std::string entry = (parent == "/" ? "" : parent) + "/" + name;
    if (!parent.empty())
      for (const auto& dir : dirs_)
        if (matches(dir, entry)) return entry;
  }
  return Err{"path not allowed on the configured scope: " + path};
}

}  // namespace quorin
