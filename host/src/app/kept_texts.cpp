/*
 * Keeps each text as one file in a folder and mirrors the folder in `texts_`, a list ordered by
 * recency. Opening the store rebuilds that list from file names, sizes and modification times, so
 * nothing else has to be saved. Storing, touching and forgetting a text then change the file and
 * the list together. Keys enter the list only after their two parts have passed `validParts`,
 * which is what lets the other methods turn a listed key into a path without checking it again.
 */
#include "app/kept_texts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "app/services.h"

namespace quorin {
namespace {

constexpr const char* kTempPrefix = ".kept-";
constexpr std::size_t kMaxHashDigits = 8;   // a 32-bit hash in hexadecimal
constexpr std::size_t kMaxSizeDigits = 15;  // far beyond any text the page reads

bool allOf(const std::string& s, bool (*ok)(char)) { return !s.empty() && std::all_of(s.begin(), s.end(), ok); }
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The two parts of a kept text's key: its hash and its size, both as written.
bool validParts(const std::string& hash, const std::string& size) {
  // The character sets leave no room for a slash or a dot in the file name. Fifteen digits always
  // fit in 64 bits, so `sizeOfKey` cannot overflow. Leading zeros are refused so that a size has
  // one spelling: "txt:ab:7" passes and "txt:ab:07" does not.
  return hash.size() <= kMaxHashDigits && allOf(hash, isHexDigit) && size.size() <= kMaxSizeDigits &&
         allOf(size, isDigit) && (size == "0" || size[0] != '0');
}

// Only for keys that passed `validParts`: std::stoull throws when no digits follow the last colon.
std::uint64_t sizeOfKey(const std::string& key) { return std::stoull(key.substr(key.rfind(':') + 1)); }

std::int64_t mtimeOf(const struct stat& st) {
  return std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

// Copies exactly `bytes` bytes from the current offset of `from`. A source that ends sooner is a
// failure, and one that has grown since it was measured is cut at `bytes`, so the copy matches the
// size in its name.
Status copyAll(int from, int to, std::uint64_t bytes) {
  static constexpr std::size_t kBuffer = std::size_t{1} << 20;
  std::string buffer(kBuffer, '\0');
  std::uint64_t done = 0;
  while (done < bytes) {
    const ssize_t n =
        ::read(from, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(kBuffer, bytes - done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err{osErrorText(errno)};
    if (n == 0) return Err{"el texto terminó antes de tiempo"};
    // A write may take fewer bytes than it was given, so the rest is offered again until the whole
    // piece is out.
    for (ssize_t written = 0; written < n;) {
      const ssize_t w = ::write(to, buffer.data() + written, static_cast<std::size_t>(n - written));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return Err{osErrorText(errno)};
      written += w;
    }
    done += static_cast<std::uint64_t>(n);
  }
  return success();
}

}  // namespace

std::optional<std::string> keptFileName(const std::string& key) {
  static const std::string kPrefix = "txt:";
  if (key.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  // For "txt:1a2b:5" this finds the colon after "1a2b", giving "1a2b-5.txt". A further colon would
  // land in the size part, where it is not a digit and is refused.
  const auto colon = key.find(':', kPrefix.size());
  if (colon == std::string::npos) return std::nullopt;
  const std::string hash = key.substr(kPrefix.size(), colon - kPrefix.size());
  const std::string size = key.substr(colon + 1);
  if (!validParts(hash, size)) return std::nullopt;
  return hash + "-" + size + ".txt";
}

std::optional<std::string> keptKeyOf(const std::string& fileName) {
  static const std::string kSuffix = ".txt";
  // The bare suffix is refused too, since it leaves no stem to split.
  if (fileName.size() <= kSuffix.size() ||
      fileName.compare(fileName.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
    return std::nullopt;
  const std::string stem = fileName.substr(0, fileName.size() - kSuffix.size());
  const auto dash = stem.find('-');
  if (dash == std::string::npos) return std::nullopt;
  const std::string hash = stem.substr(0, dash);
  const std::string size = stem.substr(dash + 1);
  if (!validParts(hash, size)) return std::nullopt;
  return "txt:" + hash + ":" + size;
}

std::vector<std::string> keptKeysToDrop(const std::vector<KeptSize>& newestFirst, std::size_t max,
                                        std::uint64_t maxBytes) {
  std::vector<std::string> drop;
  std::size_t kept = 0;
  std::uint64_t bytes = 0;
  for (const auto& t : newestFirst) {
    // `bytes` never exceeds `maxBytes`, so the subtraction cannot wrap, while adding `t.bytes`
    // first could. A text that does not fit is passed over without ending the walk: with a bound
    // of 10 bytes and sizes 6, 5, 4, the 5 is dropped and the 4 still stays.
    if (kept < max && t.bytes <= maxBytes - bytes) {
      kept += 1;
      bytes += t.bytes;
    } else {
      drop.push_back(t.key);
    }
  }
  return drop;
}

KeptTexts KeptTexts::open(std::string dir, const std::function<void(const std::string&)>& warn) {
  KeptTexts store(std::move(dir));
  const std::string& d = store.dir_;
  if (::mkdir(d.c_str(), 0700) == 0) return store;
  // Saved at once, because opendir may overwrite errno and the warning needs the reason that
  // applies.
  const int made = errno;
  DIR* folder = made == EEXIST ? ::opendir(d.c_str()) : nullptr;
  if (!folder) {
    const int why = made == EEXIST ? errno : made;
    const std::string bad = d + ".bad";
    // Only something already at the path is moved aside, and the new folder is made only once the
    // name is free. The store comes back empty whether or not this works.
    const bool aside = made == EEXIST && std::rename(d.c_str(), bad.c_str()) == 0 && ::mkdir(d.c_str(), 0700) == 0;
    if (warn)
      warn("quorin-reader: no se pudieron leer los textos guardados en " + d + " (" + osErrorText(why) +
           "): se empieza sin ninguno" + (aside ? "; lo que había queda en " + bad : "") + "\n");
    return store;
  }
  struct Found {
    KeptSize text;
    std::int64_t mtimeNs;
  };
  std::vector<Found> found;
  // Removed after the walk, so that the folder does not change while readdir goes through it.
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(folder)) {
    const std::string name = e->d_name;
    if (name.compare(0, std::char_traits<char>::length(kTempPrefix), kTempPrefix) == 0) {
      stale.push_back(name);  // a write that did not finish
      continue;
    }
    const auto key = keptKeyOf(name);
    struct stat st {};
    // Names of another form, links and anything else that is not a regular file are neither listed
    // nor removed.
    if (!key || ::fstatat(::dirfd(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (static_cast<std::uint64_t>(st.st_size) != sizeOfKey(*key)) {
      stale.push_back(name);  // not the text its name stands for
      continue;
    }
    found.push_back({{*key, static_cast<std::uint64_t>(st.st_size)}, mtimeOf(st)});
  }
  ::closedir(folder);
  for (const auto& name : stale) {
    std::string file = d;
    file += "/";
    file += name;
    ::unlink(file.c_str());
  }
  // Equal times fall back to the key, so the order does not depend on how the folder lists its
  // files.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.mtimeNs != b.mtimeNs ? a.mtimeNs > b.mtimeNs : a.text.key < b.text.key;
  });
  for (auto& f : found) store.texts_.push_back(std::move(f.text));
  store.drop(keptKeysToDrop(store.texts_));
  return store;
}

Result<std::vector<std::string>> KeptTexts::put(const std::string& key, int source) {
  const auto name = keptFileName(key);
  if (!name) return Err{"no es la clave de un texto: " + key};
  struct stat st {};
  if (::fstat(source, &st) != 0) return Err{osErrorText(errno)};
  const std::uint64_t bytes = sizeOfKey(key);
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != bytes)
    return Err{"el texto no tiene el tamaño de su clave: " + key};
  if (bytes > kKeptMaxBytes) {
    forget(key);
    return std::vector<std::string>{key};
  }

  // The temporary file sits in the same folder so that the rename stays within one file system and
  // replaces the target in one step. Its prefix is what `open` looks for to remove leftovers.
  std::string temp = dir_ + "/" + kTempPrefix + "XXXXXX";
  const UniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
  if (out.get() < 0) return Err{osErrorText(errno) + ": " + dir_};
  auto written =
      ::lseek(source, 0, SEEK_SET) == 0 ? copyAll(source, out.get(), bytes) : Status(Err{osErrorText(errno)});
  // Flushed before the rename, so that after a crash the final name does not stand for contents
  // that never reached the disk.
  if (written && ::fsync(out.get()) != 0) written = Err{osErrorText(errno)};
  const std::string target = dir_ + "/" + *name;
  if (written && ::rename(temp.c_str(), target.c_str()) != 0) written = Err{osErrorText(errno)};
  if (!written) {
    ::unlink(temp.c_str());
    return Err{written.error() + ": " + target};
  }
  // The rename replaced a file of the same key, if there was one.
  texts_.erase(std::remove_if(texts_.begin(), texts_.end(), [&](const KeptSize& t) { return t.key == key; }),
               texts_.end());
  // The file was just written, so its modification time agrees with this place at the front.
  texts_.insert(texts_.begin(), KeptSize{key, bytes});
  auto dropped = keptKeysToDrop(texts_);
  drop(dropped);
  return dropped;
}

bool KeptTexts::touch(const std::string& key) {
  const auto it = std::find_if(texts_.begin(), texts_.end(), [&](const KeptSize& t) { return t.key == key; });
  if (it == texts_.end()) return false;
  // The modification time is the order the texts come back in after a restart.
  const auto file = path(key);
  // A null time means now. Only a file that is gone costs the text its entry; after any other
  // failure the text still moves to the front of the list, though its time on disk may be
  // unchanged.
  if (::utimensat(AT_FDCWD, file->c_str(), nullptr, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
    texts_.erase(it);
    return false;
  }
  // Moves one entry to the front and keeps the order of the rest: touching c in a, b, c gives c,
  // a, b.
  std::rotate(texts_.begin(), it, it + 1);
  return true;
}

// Answers from the list alone, without looking at the disk, so the file may have been removed by
// someone else.
std::optional<std::string> KeptTexts::path(const std::string& key) const {
  const auto it = std::find_if(texts_.begin(), texts_.end(), [&](const KeptSize& t) { return t.key == key; });
  if (it == texts_.end()) return std::nullopt;
  return dir_ + "/" + *keptFileName(key);
}

// The entry goes even when the file could not be unlinked, for instance because it was already
// gone.
bool KeptTexts::forget(const std::string& key) {
  const auto file = path(key);
  if (!file) return false;
  ::unlink(file->c_str());
  texts_.erase(std::remove_if(texts_.begin(), texts_.end(), [&](const KeptSize& t) { return t.key == key; }),
               texts_.end());
  return true;
}

// `keys` returns copies, so `forget` can shrink the list while these are walked.
void KeptTexts::clear() { drop(keys()); }

std::vector<std::string> KeptTexts::keys() const {
  std::vector<std::string> out;
  out.reserve(texts_.size());
  for (const auto& t : texts_) out.push_back(t.key);
  return out;
}

void KeptTexts::drop(const std::vector<std::string>& keys) {
  for (const auto& key : keys) forget(key);
}

}  // namespace quorin
