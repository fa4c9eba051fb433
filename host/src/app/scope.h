// The file scope of the page's file services: exactly the direct children of a few
// directories (the application cache directory and the temporary directory).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/result.h"

namespace quorin {

class FileScope {
 public:
  // Each directory is admitted in its given form and in its canonical form, so that a
  // file reached through either (a read-back is compared canonically) matches.
  explicit FileScope(const std::vector<std::string>& directories);

  // The path the file operation must use, or the refusal
  // "path not allowed on the configured scope: " + path. An existing path is first
  // brought to canonical form (links, "." and ".." resolved) and that form is checked
  // and returned; a missing path is checked as given.
  Result<std::string> check(const std::string& path) const;

  // The path that names the directory entry itself, for operations on the entry
  // rather than on what it points to (removing a link removes the link): the parent
  // directory in canonical form joined with the last component, which is not
  // followed. Refused like check() when that path is outside the scope.
  Result<std::string> checkEntry(const std::string& path) const;

  // Pattern test alone: `dir` + "/" + one name without a separator. Every byte
  // compares exactly: Linux file names are case-sensitive, so another letter case is
  // another folder. Dot-files are names like any other.
  static bool matches(std::string_view dir, std::string_view path);

 private:
  std::vector<std::string> dirs_;
};

// The canonical form of an existing path; empty when the path does not exist.
std::string canonicalPath(const std::string& path);

}  // namespace quorin
