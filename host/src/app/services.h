// The page services: the application cache directory, path joining, and writing,
// reading and removing files inside the file scope. Bytes are held in std::string.
#pragma once

#include <string>
#include <vector>

#include "app/result.h"
#include "app/scope.h"

namespace quorin {

class PageServices {
 public:
  // `cacheDir` is the application cache directory; the scope admits its direct
  // children and those of `tempDir`.
  PageServices(std::string cacheDir, const std::string& tempDir);

  const std::string& appCacheDir() const { return cacheDir_; }

  // Parts joined with one "/" between consecutive parts (a part that already ends
  // with "/" gets none added); empty parts are skipped.
  static std::string join(const std::vector<std::string>& parts);

  // Creates the file or empties it, then writes exactly `contents`.
  Status writeBinaryFile(const std::string& path, const std::string& contents) const;
  Result<std::string> readBinaryFile(const std::string& path) const;
  // Removes a file (never a directory).
  Status removeFile(const std::string& path) const;

 private:
  std::string cacheDir_;
  FileScope scope_;
};

// "<system message> (os error N)", the form every system failure is reported in.
std::string osErrorText(int err);

}  // namespace quorin
