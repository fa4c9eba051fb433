/*
 * Finds the inline scripts of an HTML text and builds the policy string that admits them by hash.
 * The search runs on a lower-case copy, while the script text is cut from the original, since a
 * hash depends on the exact bytes. The two functions meet only through the caller, who hashes the
 * scripts in between.
 */
#include "app/content_policy.h"

#include <algorithm>
#include <cctype>

namespace quorin {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool hasSrcAttribute(const std::string& tag) {
  for (size_t at = tag.find("src"); at != std::string::npos; at = tag.find("src", at + 3)) {
    // White space must come before the name, so "data-src=" does not count as src.
    const bool startsName = at > 0 && std::isspace(static_cast<unsigned char>(tag[at - 1]));
    size_t after = at + 3;
    while (after < tag.size() && std::isspace(static_cast<unsigned char>(tag[after]))) ++after;
    if (startsName && after < tag.size() && tag[after] == '=') return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> inlineScripts(std::string_view html) {
  // Folding works byte by byte and keeps the length, so offsets found here are valid in `html`.
  const std::string folded = lower(html);
  std::vector<std::string> scripts;
  size_t at = 0;
  while ((at = folded.find("<script", at)) != std::string::npos) {
    const size_t tagEnd = folded.find('>', at);
    if (tagEnd == std::string::npos) break;
    const size_t close = folded.find("</script", tagEnd + 1);
    if (close == std::string::npos) break;
    if (!hasSrcAttribute(folded.substr(at, tagEnd - at)))
      scripts.emplace_back(html.substr(tagEnd + 1, close - tagEnd - 1));
    // Steps over the 8 characters of "</script" so that the search resumes after this element.
    at = close + 8;
  }
  return scripts;
}

std::string contentSecurityPolicy(const std::vector<std::string>& scriptHashes) {
  std::string scripts = "script-src 'self'";
  for (const auto& h : scriptHashes) scripts += " " + h;
  return "default-src 'none'; " + scripts +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
         "connect-src 'self' data: blob:; worker-src 'self' blob:; manifest-src 'self'; "
         "frame-src 'none'; frame-ancestors 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";
}

}  // namespace quorin
