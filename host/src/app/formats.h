// The document formats, as the contract lists them, in the forms the host needs:
// the file dialog's filter, the converter's input check and the texts that name them.
#pragma once

#include <string>
#include <vector>

namespace quorin {

// Glob patterns matching each format's extension in any letter case ("*.[Pp][Dd][Ff]").
std::vector<std::string> documentPatterns();
// The file dialog's filter name: "Documentos (PDF, EPUB, TXT, MOBI, AZW3)".
std::string documentsFilterName();
// The formats' names as a Spanish list ending in `conjunction`: "PDF, EPUB, TXT, MOBI o AZW3".
std::string formatNames(const char* conjunction);
// Whether `s` ends in `suffix`, letter case ignored (`suffix` in lower case).
bool endsWithNoCase(const std::string& s, const std::string& suffix);
// Whether `path` ends in the extension of a format the host converts (letter case ignored).
bool isConvertedFormat(const std::string& path);

}  // namespace quorin
