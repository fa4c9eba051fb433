// The helper's JSON text: characters written as JSON string content in plain ASCII,
// and the first line of its output, with the document's title made safe to show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorin::pdftext {

// The longest title given, in characters; a longer one is cut and ends in "…".
inline constexpr std::size_t kMaxTitleChars = 256;

// One character of a JSON string in plain ASCII: characters beyond it are written
// as \u escapes (pairs for those beyond U+FFFF), so that the text stays one byte a
// character on its way to the page and the page's strings stay compact. Code points
// that are not characters (surrogates, beyond U+10FFFF) become U+FFFD.
void appendJsonChar(std::string& out, char32_t u);

// A document's title as it may be shown: control characters and line or paragraph
// separators become spaces, runs of whitespace one space, none at either end, at
// most kMaxTitleChars characters. Empty when nothing is left.
std::u32string cleanTitle(std::u32string_view raw);

// The output's first line (with its newline): {"pages":N,"outline":OUTLINE} and,
// when the cleaned title is not empty, ,"title":"…" before the closing brace.
// `outline` is the outline's JSON list as written.
std::string headLine(int pages, const std::string& outline, std::u32string_view title);

}  // namespace quorin::pdftext
