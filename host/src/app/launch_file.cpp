/*
 * Opens files and hands each one out through a request path that works once. The launch file has
 * its own members and flags, while further files wait in `offers_`; `claim` looks in both and
 * moves the descriptor to the caller. Since the file is opened when it is offered, the later
 * request needs no path. Failures travel as JSON text inside `Err` and are turned back into
 * objects, with the file's name added, before they go into an answer.
 */
#include "app/launch_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "app/host_error.h"
#include "app/settings.h"

namespace quorin {

namespace {

// Why a file cannot be opened, as the reason of an open_refused failure (the page
// words it): the system's text only for a failure without a reason of its own.
Err reasonFor(int err) {
  switch (err) {
    case ENOENT:
    // A path that runs through something other than a folder names no file either, so it counts as
    // missing.
    case ENOTDIR:
      return hostError(contract::errors::kOpenRefused, {{"reason", "missing"}});
    case EACCES:
    case EPERM:
      return hostError(contract::errors::kOpenRefused, {{"reason", "denied"}});
    case EISDIR:
      return hostError(contract::errors::kOpenRefused, {{"reason", "folder"}});
    default:
      return hostError(contract::errors::kOpenRefused, {{"reason", "system"}, {"system", std::strerror(err)}});
  }
}

// The open_refused failure of `openRegularFile`, naming the file as the page is to
// name it.
Json refusalNaming(const std::string& name, const std::string& why) {
  // A text that does not parse to an object is dropped, and the failure then carries just its code
  // and the name.
  auto parsed = parseJson(why);
  Json error = parsed && parsed->is_object() ? std::move(parsed.value()) : Json::object();
  error["code"] = contract::errors::kOpenRefused;
  error["name"] = name;
  return error;
}

}  // namespace

Result<UniqueFd> openRegularFile(const std::string& path) {
  // The checks below use the open descriptor, not the path, so the file judged is the one later
  // read. Non-blocking mode matters only for the opening and is taken off again for a regular
  // file.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return reasonFor(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return reasonFor(errno);
  // Opening a folder read-only succeeds, so it has to be caught here and given the reason that
  // EISDIR stands for.
  if (S_ISDIR(st.st_mode)) return Err{reasonFor(EISDIR)};
  // A device (/dev/zero, /dev/urandom), a FIFO or a socket has no end to read to.
  if (!S_ISREG(st.st_mode)) return hostError(contract::errors::kOpenRefused, {{"reason", "not_regular"}});
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::optional<Json> droppedFileRefusal(const std::string& path) {
  const auto file = openRegularFile(path);
  if (file) return std::nullopt;
  return refusalNaming(path, file.error());
}

namespace {

// The file's modification time in whole milliseconds since the epoch, as a page's
// File carries it.
std::int64_t modifiedMs(const struct stat& st) {
  // The remainder is cut, not rounded: 5 s and 1999999 ns give 5001.
  return std::int64_t{st.st_mtim.tv_sec} * 1000 + st.st_mtim.tv_nsec / 1000000;
}

std::string lastComponent(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// 128 random bits from the kernel, in hexadecimal; empty when the kernel gives none.
std::string randomToken() {
  unsigned char bytes[16];
  // Fewer bytes than asked count as none, so a token is either its full 32 digits or empty.
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace

Status keepStandardInput(int fd, const std::string& path, std::uint64_t limit) {
  // O_EXCL makes the call fail when the name exists, even as a link, so nothing already there is
  // overwritten.
  const UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return Err{std::strerror(errno)};
  std::uint64_t total = 0;
  char buffer[65536];
  while (total < limit) {
    // Never asks for more than is left: with a limit of 70000, a full first read of 65536 leaves
    // at most 4464 for the next. Reaching the limit ends the copy as successfully as the end of
    // input does.
    const ssize_t n =
        ::read(fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit - total)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err{std::strerror(errno)};
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.get(), buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return Err{std::strerror(errno)};
      done += w;
    }
    total += static_cast<std::uint64_t>(n);
  }
  return success();
}

Json LaunchFile::offer(const std::string& path) {
  auto file = openRegularFile(path);
  struct stat st {};
  // Folded into the same result, so that one check below answers for both the opening and the
  // fstat.
  if (file && ::fstat(file->get(), &st) != 0) file = reasonFor(errno);
  if (!file) return Json{{"error", refusalNaming(lastComponent(path), file.error())}};
  const std::string token = randomToken();
  if (token.empty()) return Json{{"error", refusalNaming(lastComponent(path), "")}};
  const std::string requestPath = std::string(kLaunchPathPrefix) + token;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // The map owns the descriptor from here and keeps it open until `claim` takes it out.
  offers_[requestPath] = Claimed{std::move(file.value()), size};
  return Json{{"url", std::string(settings::kOrigin) + requestPath},
              {"name", lastComponent(path)},
              {"size", size},
              {"modified", modifiedMs(st)}};
}

Json LaunchFile::offerDropped() {
  if (!dragged_) return Json();
  // Taken out before the offer, so a second call gets null even if this file turns out to be
  // unreadable.
  const std::string path = std::move(*dragged_);
  dragged_.reset();
  return offer(path);
}

Json LaunchFile::announce() {
  if (!path_ || announced_) return Json();
  // Set before the file is opened, so a failure is reported once and not tried again.
  announced_ = true;
  auto file = openRegularFile(*path_);
  struct stat st {};
  if (file && ::fstat(file->get(), &st) != 0) file = reasonFor(errno);
  if (!file) return Json{{"error", refusalNaming(*path_, file.error())}};
  file_ = std::move(file.value());
  size_ = static_cast<std::uint64_t>(st.st_size);
  // Reached only with an open file in `file_`; until then `claim` refuses the launch path.
  offered_ = true;
  if (text_) {
    return Json{{"url", std::string(settings::kOrigin) + kLaunchPathPrefix + token_},
                {"name", "Entrada estándar"},
                {"text", true}};
  }
  return Json{{"url", std::string(settings::kOrigin) + kLaunchPathPrefix + token_},
              {"name", lastComponent(*path_)},
              {"size", size_},
              {"modified", modifiedMs(st)}};
}

std::optional<LaunchFile::Claimed> LaunchFile::claim(const std::string& requestPath) {
  if (const auto it = offers_.find(requestPath); it != offers_.end()) {
    // Moved out before the erase, which would otherwise destroy the descriptor with its entry. The
    // path is unknown from then on.
    Claimed claimed = std::move(it->second);
    offers_.erase(it);
    return claimed;
  }
  // Without the check for an empty token, the bare prefix would count as a match.
  if (!path_ || !offered_ || claimed_ || token_.empty() || requestPath != kLaunchPathPrefix + token_)
    return std::nullopt;
  // `file_` is empty after the move, so this flag keeps a repeated request from getting a
  // descriptor that is no longer there.
  claimed_ = true;
  return Claimed{std::move(file_), size_};
}

}  // namespace quorin
