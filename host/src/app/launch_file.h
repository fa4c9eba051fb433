// The one file named on the host's command line. The page never gets a way to read
// paths: it is told once of a one-time URL under the app's origin, and that URL
// serves exactly this file, once. The page then opens it through its usual open flow.
// Text piped into the host (`quorin-reader -`) is kept in a file of the host's and
// offered the same way, marked as a text. A file reopened from the shelf of recent
// documents is offered again through the same kind of one-time URL.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app/json.h"
#include "app/result.h"
#include "app/services.h"
#include "contract.h"

namespace quorin {

inline constexpr const char* kLaunchPathPrefix = "/launch/";

class LaunchFile {
 public:
  LaunchFile() = default;  // no file named
  // `path` is absolute; `token` is random and long enough not to be guessed.
  LaunchFile(std::string path, std::string token) : path_(std::move(path)), token_(std::move(token)) {}
  // Standard input, kept at `path`: announced as the text "Entrada estándar".
  static LaunchFile standardInput(std::string path, std::string token) {
    LaunchFile file(std::move(path), std::move(token));
    file.text_ = true;
    return file;
  }

  // What the page is told, on its first asking only: {"url", "name", "size",
  // "modified"} for a regular file that can be read (its size in bytes, its
  // modification time in milliseconds since the epoch), {"error"} with the
  // open_refused failure ({"code", "name", "reason"}, worded by the page)
  // otherwise, null afterwards or when no file was named. The file is opened here,
  // without blocking (a FIFO would wait for a writer), and kept open: the URL
  // serves this very file, whatever is put at its path meanwhile.
  Json announce();
  // The file named, if any: the user chose it as surely as one picked in a dialog.
  const std::optional<std::string>& path() const { return path_; }
  // The open file and its size for the request path of the announced URL, once.
  struct Claimed {
    UniqueFd fd;
    std::uint64_t size = 0;
  };
  std::optional<Claimed> claim(const std::string& requestPath);
  // Offers `path` once under a fresh one-time URL, opened now like the announced file:
  // {"url", "name", "size", "modified"}, or {"error"} when it cannot be read.
  Json offer(const std::string& path);
  // The first file of the drag over the window, when it is one the page may read
  // (nothing otherwise): WebKit hands the page a dropped file's name but not the file,
  // so a drop of it is opened through `offerDropped`. Each drag replaces the last.
  void dragged(std::optional<std::string> path) { dragged_ = std::move(path); }
  // Offers the dragged file once, as `offer` does; null when there is none.
  Json offerDropped();

 private:
  std::optional<std::string> path_;
  std::string token_;
  UniqueFd file_;
  std::uint64_t size_ = 0;
  bool text_ = false;
  std::map<std::string, Claimed> offers_;  // request path → open file, until claimed
  std::optional<std::string> dragged_;
  bool announced_ = false;
  bool offered_ = false;  // the URL was given out
  bool claimed_ = false;
};

// `path` opened for reading as a regular file (without blocking on a FIFO and
// without reading a byte), or why it cannot be: an open_refused failure text with
// its "reason" ("missing", "denied", "folder", "not_regular", or "system" with the
// system's text).
Result<UniqueFd> openRegularFile(const std::string& path);

// Why a file dropped on the window at `path` must not be read: the open_refused
// failure given for the same file named on the command line; nothing for a regular file that can
// be read. A link is judged by what it points to, as the page would read that.
std::optional<Json> droppedFileRefusal(const std::string& path);

// Piped text is kept up to one byte past the page's limit for a text file, so that
// the page refuses a longer one with its own message.
inline constexpr std::uint64_t kMaxPipedBytes = contract::limits::kTxtBytes + 1;

// Copies what `fd` gives, up to `limit` bytes, into a new private file at `path`.
Status keepStandardInput(int fd, const std::string& path, std::uint64_t limit);

}  // namespace quorin
