// The two paths of an `ebook_convert` request, checked before any converter starts:
// the converter reads the input and writes the output with the user's rights, and
// calibre picks its reader by the input's extension (a ".recipe" is run as Python),
// so both paths must be files of the page's own scope and of the expected kinds.
#pragma once

#include <string>

#include "app/result.h"
#include "app/scope.h"

namespace quorin {

struct ConvertPaths {
  std::string input;   // canonical path of an existing .mobi, .azw3 or .rtf file
  std::string output;  // path of the .epub to write, not a link, device or folder
};

// The paths the converter is to be given, or a Spanish refusal naming the path.
// Both must be absolute, inside the file scope (the same matcher and canonical form
// as the file services), the input an existing regular file ending in ".mobi",
// ".azw3" or ".rtf" and the output ending in ".epub" (letter case ignored), and the output
// either missing or a regular file.
Result<ConvertPaths> checkConvertPaths(const FileScope& scope, const std::string& input, const std::string& output);

}  // namespace quorin
