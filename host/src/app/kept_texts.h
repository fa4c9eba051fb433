// Pasted and piped texts kept so that their shelf entries can reopen them after a
// restart: one private file per text (mode 0600) in a private folder (0700) of the
// host's state, the kKeptMax most recently opened, at most kKeptMaxBytes together.
//
// A text's document key is that of a plain-text file named after the text's hash,
// "txt:<hash>:<bytes>"; only keys of that form are kept, and the file's name is made
// from the key's two parts ("<hash>-<bytes>.txt"), so nothing the page sends is ever
// used as a path. There is no index to damage: the folder is the list. A file's
// modification time is when its text was last opened (the most recent first), and a
// file whose size is not the size its key names is not a kept text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/result.h"
#include "contract.h"

namespace quorin {

inline constexpr std::size_t kKeptMax = contract::limits::kKeptTexts;
inline constexpr std::uint64_t kKeptMaxBytes = contract::limits::kKeptTextBytes;

// The file name that holds the text of `key`, or nothing when `key` is not the key
// of a kept text; and the way back.
std::optional<std::string> keptFileName(const std::string& key);
std::optional<std::string> keptKeyOf(const std::string& fileName);

struct KeptSize {
  std::string key;
  std::uint64_t bytes = 0;
};

// Which texts stay, given the most recent first: each one as long as fewer than
// `max` are kept and their bytes stay within `maxBytes`. Gives the keys to drop.
std::vector<std::string> keptKeysToDrop(const std::vector<KeptSize>& newestFirst, std::size_t max = kKeptMax,
                                        std::uint64_t maxBytes = kKeptMaxBytes);

class KeptTexts {
 public:
  // The texts kept in `dir` (made when missing). A folder that cannot be read (or
  // something else in its place) is an empty store: it is moved aside to `dir` +
  // ".bad" and `warn` gets one line saying so. Files of an earlier write that did
  // not finish, and texts beyond the bounds, are removed.
  static KeptTexts open(std::string dir, const std::function<void(const std::string&)>& warn);

  // Keeps the text that `source` (an open file) holds under `key`, as the most
  // recent: written whole to a temporary file in the folder, flushed to disk, then
  // renamed into place. Gives the keys of the texts that no longer fit (`key` among
  // them when it alone is too large: then nothing is written). Refused for a key
  // that is not a kept text's, or a source whose size is not the key's.
  Result<std::vector<std::string>> put(const std::string& key, int source);
  // Makes the text of `key` the most recent; false when it is not kept.
  bool touch(const std::string& key);
  // The file that holds the text of `key`, when it is kept.
  std::optional<std::string> path(const std::string& key) const;
  bool forget(const std::string& key);
  void clear();
  // The keys kept, the most recent first.
  std::vector<std::string> keys() const;

 private:
  explicit KeptTexts(std::string dir) : dir_(std::move(dir)) {}
  void drop(const std::vector<std::string>& keys);

  std::string dir_;
  std::vector<KeptSize> texts_;  // the most recent first
};

}  // namespace quorin
