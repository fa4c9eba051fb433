/*
 * Offers the command-line file to the page in two steps that must come in order: announce() tests
 * the file and gives out its URL, then claim() trades that URL's path for the file path. Flags in
 * the object make each step succeed at most once.
 */
#include "app/launch_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "app/settings.h"

namespace quorin {

std::optional<std::string> unreadableReason(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Zero stands for success; errno is saved at once, before close() can change it.
  int err = fd < 0 ? errno : 0;
  if (fd >= 0) {
    struct stat st {};
    // Opening a directory read-only succeeds, so only the file type tells it apart.
    if (::fstat(fd, &st) != 0) err = errno;
    else if (S_ISDIR(st.st_mode)) err = EISDIR;
    ::close(fd);
  }
  switch (err) {
    case 0:
      return std::nullopt;
    case ENOENT:
    case ENOTDIR:
      return std::string("el archivo no existe");
    case EACCES:
    case EPERM:
      return std::string("no hay permiso para leerlo");
    case EISDIR:
      return std::string("es una carpeta, no un archivo");
    default:
      return std::string("error del sistema: ") + std::strerror(err);
  }
}

namespace {

// The file's modification time in whole milliseconds since the epoch, as a page's
// File carries it.
std::optional<std::int64_t> modifiedMs(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Widened before multiplying; 5 s and 123456789 ns give 5123.
  return std::int64_t{st.st_mtim.tv_sec} * 1000 + st.st_mtim.tv_nsec / 1000000;
}

}  // namespace

Json LaunchFile::announce() {
  if (!path_ || announced_) return Json();
  // Set before the test, so an unreadable file is also reported just once and never becomes
  // claimable.
  announced_ = true;
  if (const auto reason = unreadableReason(*path_))
    return Json{{"error", "No se pudo abrir «" + *path_ + "»: " + *reason + "."}};
  offered_ = true;
  const auto slash = path_->rfind('/');
  const std::string name = slash == std::string::npos ? *path_ : path_->substr(slash + 1);
  Json offer{{"url", std::string(settings::kOrigin) + kLaunchPathPrefix + token_}, {"name", name}};
  if (const auto modified = modifiedMs(*path_)) offer["modified"] = *modified;
  return offer;
}

std::optional<std::string> LaunchFile::claim(const std::string& requestPath) {
  // A wrong path leaves the claim unused. An empty token is refused, or the bare prefix would
  // match.
  if (!path_ || !offered_ || claimed_ || token_.empty() || requestPath != kLaunchPathPrefix + token_)
    return std::nullopt;
  claimed_ = true;
  return path_;
}

}  // namespace quorin
