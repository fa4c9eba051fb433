#include "app/launch_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "app/settings.h"

namespace quorin {

namespace {

std::string reasonFor(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return "el archivo no existe";
    case EACCES:
    case EPERM:
      return "no hay permiso para leerlo";
    case EISDIR:
      return "es una carpeta, no un archivo";
    default:
      return std::string("error del sistema: ") + std::strerror(err);
  }
}

}  // namespace

Result<UniqueFd> openRegularFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return Err{reasonFor(errno)};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Err{reasonFor(errno)};
  if (S_ISDIR(st.st_mode)) return Err{reasonFor(EISDIR)};
  // A device (/dev/zero, /dev/urandom), a FIFO or a socket has no end to read to.
  if (!S_ISREG(st.st_mode))
    return Err{std::string("no es un archivo normal (es un dispositivo, una tubería o un socket)")};
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

namespace {

// The file's modification time in whole milliseconds since the epoch, as a page's
// File carries it.
std::int64_t modifiedMs(const struct stat& st) {
  return std::int64_t{st.st_mtim.tv_sec} * 1000 + st.st_mtim.tv_nsec / 1000000;
}

}  // namespace

Json LaunchFile::announce() {
  if (!path_ || announced_) return Json();
  announced_ = true;
  auto file = openRegularFile(*path_);
  struct stat st {};
  if (file && ::fstat(file->get(), &st) != 0) file = Err{reasonFor(errno)};
  if (!file) return Json{{"error", "No se pudo abrir «" + *path_ + "»: " + file.error() + "."}};
  file_ = std::move(file.value());
  size_ = static_cast<std::uint64_t>(st.st_size);
  offered_ = true;
  const auto slash = path_->rfind('/');
  const std::string name = slash == std::string::npos ? *path_ : path_->substr(slash + 1);
  return Json{{"url", std::string(settings::kOrigin) + kLaunchPathPrefix + token_},
              {"name", name},
              {"size", size_},
              {"modified", modifiedMs(st)}};
}

std::optional<LaunchFile::Claimed> LaunchFile::claim(const std::string& requestPath) {
  if (!path_ || !offered_ || claimed_ || token_.empty() || requestPath != kLaunchPathPrefix + token_)
    return std::nullopt;
  claimed_ = true;
  return Claimed{std::move(file_), size_};
}

}  // namespace quorin
