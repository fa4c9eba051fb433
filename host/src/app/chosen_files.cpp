#include "app/chosen_files.h"

#include <sys/stat.h>

#include <cmath>

namespace quorin {
namespace {

constexpr std::size_t kKept = 16;

std::string lastComponent(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void ChosenFiles::add(const std::string& path) {
  paths_.push_front(path);
  if (paths_.size() > kKept) paths_.pop_back();
}

std::optional<std::string> ChosenFiles::find(const std::string& name, std::uint64_t size, double modifiedMs) const {
  for (const auto& path : paths_) {
    if (lastComponent(path) != name) continue;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (static_cast<std::uint64_t>(st.st_size) != size) continue;
    // The page's time may be whole seconds or exact to the millisecond.
    const double ms = static_cast<double>(st.st_mtim.tv_sec) * 1000 + static_cast<double>(st.st_mtim.tv_nsec) / 1e6;
    if (std::fabs(ms - modifiedMs) >= 1000) continue;
    return path;
  }
  return std::nullopt;
}

std::optional<std::string> ChosenFiles::findNamed(const std::string& name, std::uint64_t size) const {
  for (const auto& path : paths_) {
    struct stat st {};
    if (lastComponent(path) == name && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) == size)
      return path;
  }
  return std::nullopt;
}

}  // namespace quorin
