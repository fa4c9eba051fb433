/*
 * Turns a JSON state file into an in-memory list of remembered files and back. Loading reads the
 * whole file and parses it, and falls back to an empty list on any failure. Changes touch memory
 * only, so a caller has to save after note, forget or clear to keep them. The list runs from
 * newest to oldest, and both trimming and the unchanged test in note rely on that order.
 */
#include "app/recent_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "app/json.h"
#include "app/services.h"

namespace quorin {
namespace {

constexpr int kFormat = 1;

// Widens the seconds to 64 bits before multiplying; 2 s and 5 ns give 2000000005.
std::int64_t mtimeOf(const struct stat& st) {
  return std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

// The whole file, or why it could not be read; `absent` tells that there is none.
Result<std::string> readWhole(const std::string& path, bool& absent) {
  absent = false;
  // O_NOFOLLOW makes a symbolic link at this path fail to open, which load then treats as an
  // unreadable list.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) {
    // Only ENOENT counts as absent; a permission error, for instance, must reach the caller as a
    // failure.
    absent = errno == ENOENT;
    return Err{osErrorText(errno)};
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err{osErrorText(errno)};
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Tested after each append, so the text can pass the bound by at most one buffer before
    // reading stops.
    if (text.size() > kMaxRequestBytes * 8) return Err{"demasiado grande"};
  }
  return text;
}

// One invalid entry rejects the whole list, so the caller never gets a partial one. The
// modification time may be negative (before 1970), while size, device and inode must be unsigned.
Result<std::vector<RecentFile>> parse(const std::string& text) {
  const auto json = parseJson(text);
  if (!json) return Err{json.error()};
  const Json* list = findMember(json.value(), "files");
  if (!list || !list->is_array()) return Err{"falta la lista `files`"};
  std::vector<RecentFile> out;
  for (const auto& item : *list) {
    const Json* key = findMember(item, "key");
    const Json* path = findMember(item, "path");
    const Json* size = findMember(item, "size");
    const Json* mtime = findMember(item, "mtimeNs");
    const Json* device = findMember(item, "device");
    const Json* inode = findMember(item, "inode");
    if (!key || !key->is_string() || !path || !path->is_string() || !size || !size->is_number_unsigned() || !mtime ||
        !mtime->is_number_integer() || !device || !device->is_number_unsigned() || !inode ||
        !inode->is_number_unsigned())
      return Err{"una entrada no es válida"};
    out.push_back({key->get<std::string>(), path->get<std::string>(), size->get<std::uint64_t>(),
                   mtime->get<std::int64_t>(), device->get<std::uint64_t>(), inode->get<std::uint64_t>()});
  }
  return out;
}

Status writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  // A write may take only part: if 6 of 10 bytes go out, the next call starts at byte 6 with 4
  // left.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err{osErrorText(errno)};
    done += static_cast<std::size_t>(n);
  }
  return success();
}

}  // namespace

Result<RecentFile> describeFile(const std::string& key, const std::string& path) {
  struct stat st {};
  // stat follows links, so the size, time and identity are those of the target, while the path is
  // kept as given.
  if (::stat(path.c_str(), &st) != 0) return Err{osErrorText(errno)};
  if (!S_ISREG(st.st_mode)) return Err{"no es un archivo normal"};
  return RecentFile{
      key, path, static_cast<std::uint64_t>(st.st_size), mtimeOf(st), static_cast<std::uint64_t>(st.st_dev), st.st_ino};
}

FileNow checkFile(const RecentFile& entry) {
  struct stat st {};
  // A directory at the path, or a file this user may not read, also counts as missing.
  if (::stat(entry.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(entry.path.c_str(), R_OK) != 0)
    return FileNow::Missing;
  // The contents are not read. A file replaced by another of equal size and time still shows up
  // through its inode or device.
  const bool same = static_cast<std::uint64_t>(st.st_size) == entry.size && mtimeOf(st) == entry.mtimeNs &&
                    static_cast<std::uint64_t>(st.st_dev) == entry.device && st.st_ino == entry.inode;
  return same ? FileNow::Same : FileNow::Changed;
}

RecentFiles RecentFiles::load(std::string file, const std::function<void(const std::string&)>& warn) {
  RecentFiles recent(std::move(file));
  bool absent = false;
  const auto text = readWhole(recent.file_, absent);
  if (absent) return recent;
  // Carries a read failure into the same Result as a parse failure, so both take the path below.
  auto entries = text ? parse(text.value()) : Result<std::vector<RecentFile>>(Err{text.error()});
  if (entries) {
    recent.entries_ = std::move(entries.value());
    // Entries come newest first, so cutting the tail drops the oldest.
    if (recent.entries_.size() > kRecentMax) recent.entries_.resize(kRecentMax);
    return recent;
  }
  // Moving the file away keeps the next save from replacing it; an earlier file of that name is
  // overwritten.
  const std::string bad = recent.file_ + ".bad";
  const bool kept = std::rename(recent.file_.c_str(), bad.c_str()) == 0;
  if (warn)
    warn("quorin-reader: no se pudo leer la lista de recientes " + recent.file_ + " (" + entries.error() +
         "): se empieza con la lista vacía" + (kept ? "; el archivo dañado queda en " + bad : "") + "\n");
  return recent;
}

bool RecentFiles::note(RecentFile entry) {
  // Only the front entry is compared: an identical one further down still has to move up, which is
  // a change to save.
  if (!entries_.empty()) {
    const RecentFile& first = entries_.front();
    if (first.key == entry.key && first.path == entry.path && first.size == entry.size &&
        first.mtimeNs == entry.mtimeNs && first.device == entry.device && first.inode == entry.inode)
      return false;
  }
  // Removing the key first keeps it at most once in the list.
  forget(entry.key);
  entries_.insert(entries_.begin(), std::move(entry));
  if (entries_.size() > kRecentMax) entries_.resize(kRecentMax);
  return true;
}

// The pointer refers into the list, so it must not be used after note, forget or clear.
const RecentFile* RecentFiles::find(const std::string& key) const {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const RecentFile& e) { return e.key == key; });
  return it == entries_.end() ? nullptr : &*it;
}

bool RecentFiles::forget(const std::string& key) {
  const auto before = entries_.size();
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const RecentFile& e) { return e.key == key; }),
                 entries_.end());
  return entries_.size() != before;
}

Status RecentFiles::save() const {
  Json list = Json::array();
  for (const auto& e : entries_) {
    list.push_back(Json{{"key", e.key},
                        {"path", e.path},
                        {"size", e.size},
                        {"mtimeNs", e.mtimeNs},
                        {"device", e.device},
                        {"inode", e.inode}});
  }
  // By default dump throws on text that is not valid UTF-8, which a Linux path may be; replace
  // substitutes those bytes instead.
  const std::string text =
      Json{{"format", kFormat}, {"files", list}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Sharing the folder keeps the rename within one file system. mkostemp fills in the X's in
  // place, so temp then names the real file.
  std::string temp = file_ + ".XXXXXX";
  const UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return Err{osErrorText(errno) + ": " + file_};
  auto written = writeAll(fd.get(), text);
  // Each step runs only if the previous one succeeded, so a failure leaves the old list in place.
  // Flushing comes before the rename, so the new name does not reach contents still unwritten.
  if (written && ::fsync(fd.get()) != 0) written = Err{osErrorText(errno)};
  if (written && ::rename(temp.c_str(), file_.c_str()) != 0) written = Err{osErrorText(errno)};
  if (!written) {
    ::unlink(temp.c_str());
    return Err{written.error() + ": " + file_};
  }
  return success();
}

}  // namespace quorin
