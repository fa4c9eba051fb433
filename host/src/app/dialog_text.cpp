#include "app/dialog_text.h"

#include <algorithm>

namespace quorin {
namespace {

constexpr std::size_t kShortLines = 4;    // a text up to this many lines ...
constexpr std::size_t kShortBytes = 400;  // ... and this many bytes stays whole
constexpr std::size_t kLongestHead = 300;

}  // namespace

DialogText splitDialogText(const std::string& text) {
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (lines <= kShortLines && text.size() <= kShortBytes) return {text, ""};
  const std::size_t newline = text.find('\n');
  const std::string first = text.substr(0, newline);
  if (first.size() <= kLongestHead) return {first, newline == std::string::npos ? "" : text.substr(newline + 1)};
  // A first line too long for a message: a cut of it leads, the whole text follows.
  std::size_t cut = kLongestHead;
  while (cut > 0 && (static_cast<unsigned char>(first[cut]) & 0xC0) == 0x80) --cut;
  return {first.substr(0, cut) + "…", text};
}

}  // namespace quorin
