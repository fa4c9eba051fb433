/*
 * Derives the glob patterns, the lists of names and the test for convertible paths from
 * contract::kFormats, so a change to that table reaches them all.
 */
#include "app/formats.h"

#include <algorithm>
#include <cctype>

#include "contract.h"

namespace quorin {
namespace {

// "a, b o c"; without a conjunction, "a, b, c".
std::string list(const std::vector<std::string>& items, const char* conjunction = nullptr) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    // The conjunction takes the comma's place before the last item only; a single item gets
    // neither.
    if (i > 0) out += i + 1 == items.size() && conjunction ? std::string(" ") + conjunction + " " : ", ";
    out += items[i];
  }
  return out;
}

}  // namespace

bool endsWithNoCase(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  // Only `s` is lowered, so a capital in `suffix` would never match. The cast matters because
  // std::tolower is undefined for negative char values.
  for (size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
  return true;
}

std::vector<std::string> documentPatterns() {
  std::vector<std::string> patterns;
  for (const auto& f : contract::kFormats) {
    std::string pattern = "*.";
    for (const char* c = f.ext; *c; ++c) {
      const auto ch = static_cast<unsigned char>(*c);
      // Letters become a two-case set and other characters are copied: "azw3" gives
      // "*.[Aa][Zz][Ww]3".
      if (std::isalpha(ch)) {
        pattern += '[';
        pattern += static_cast<char>(std::toupper(ch));
        pattern += *c;
        pattern += ']';
      } else {
        pattern += *c;
      }
    }
    patterns.push_back(pattern);
  }
  return patterns;
}

namespace {

// The formats' names in contract order, each once (HTML names .html, .htm and .xhtml).
std::vector<std::string> labels() {
  std::vector<std::string> names;
  for (const auto& f : contract::kFormats) {
    if (std::find(names.begin(), names.end(), f.label) == names.end()) names.emplace_back(f.label);
  }
  return names;
}

}  // namespace

std::string documentsFilterName() { return "Documentos (" + list(labels()) + ")"; }

std::string formatNames(const char* conjunction) { return list(labels(), conjunction); }

bool isConvertedFormat(const std::string& path) {
  for (const auto& f : contract::kFormats) {
    // The dot belongs to the suffix, so a path ending in "xmobi" does not pass as ".mobi".
    if (f.convert && endsWithNoCase(path, std::string(".") + f.ext)) return true;
  }
  return false;
}

}  // namespace quorin
