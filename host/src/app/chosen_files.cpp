/*
 * Keeps a short list of picked files and later finds one by name, size and, optionally, time. add
 * records where the path leads and the file's identity. The public lookups go through match, which
 * opens a candidate first and then checks the open file, so a swap of the path in between cannot
 * change what is handed out.
 */
#include "app/chosen_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>

namespace quorin {
namespace {

constexpr std::size_t kKept = 16;

std::string lastComponent(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void ChosenFiles::add(const std::string& path) {
  char resolved[PATH_MAX];
  struct stat st {};
  // realpath must succeed first, since stat reads the buffer it fills.
  if (!::realpath(path.c_str(), resolved) || ::stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) return;
  // The name comes from the path as picked: a link "book.pdf" to "/data/1.pdf" is found as
  // "book.pdf", though "/data/1.pdf" is opened.
  entries_.push_front(Entry{lastComponent(path), resolved, st.st_dev, st.st_ino});
  // Picking a file again adds another entry, so repeats can push out older files too.
  if (entries_.size() > kKept) entries_.pop_back();
}

std::optional<ChosenFiles::Found> ChosenFiles::match(const std::string& name, std::uint64_t size,
                                                     const double* modifiedMs) const {
  for (const auto& e : entries_) {
    if (e.name != name) continue;
    // Without following a link: a picked file replaced by a link is not the file
    // picked, whatever the link leads to. Without blocking: nor is a FIFO.
    auto fd = std::make_shared<UniqueFd>(::open(e.resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd->get() < 0 || ::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A file deleted and created anew under the same path normally has another inode and is passed
    // over; an older entry may still match.
    if (st.st_dev != e.device || st.st_ino != e.inode) continue;
    if (static_cast<std::uint64_t>(st.st_size) != size) continue;
    // The page's time may be whole seconds or exact to the millisecond.
    const double ms = static_cast<double>(st.st_mtim.tv_sec) * 1000 + static_cast<double>(st.st_mtim.tv_nsec) / 1e6;
    // A difference of 999 ms passes and one of 1000 ms does not, which allows for a time cut to
    // whole seconds.
    if (modifiedMs && std::fabs(ms - *modifiedMs) >= 1000) continue;
    ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) & ~O_NONBLOCK);
    return Found{e.resolved, std::move(fd)};
  }
  return std::nullopt;
}

std::optional<ChosenFiles::Found> ChosenFiles::find(const std::string& name, std::uint64_t size,
                                                    double modifiedMs) const {
  return match(name, size, &modifiedMs);
}

std::optional<ChosenFiles::Found> ChosenFiles::findAnyTime(const std::string& name, std::uint64_t size) const {
  return match(name, size, nullptr);
}

std::optional<std::string> ChosenFiles::findNamed(const std::string& name, std::uint64_t size) const {
  const auto found = match(name, size, nullptr);
  return found ? std::optional<std::string>(found->path) : std::nullopt;
}

}  // namespace quorin
