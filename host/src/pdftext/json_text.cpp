/*
 * Writes text as ASCII-only JSON string content and builds the helper's first output line with it.
 * The title is cleaned as code points and only then escaped, so its length limit counts
 * characters, not the longer escapes. The outline goes in unchanged and must already be valid
 * JSON.
 */
#include "pdftext/json_text.h"

#include <cstdio>

namespace quorin::pdftext {
namespace {

// A \uXXXX escape for one UTF-16 code unit.
void appendEscape(std::string& out, unsigned unit) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u%04x", unit);
  out += buf;
}

bool isControl(char32_t u) { return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029; }

// The whitespace characters that separate words on the page.
bool isSpace(char32_t u) {
  return u == ' ' || u == 0xa0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200a) || u == 0x202f || u == 0x205f ||
         u == 0x3000 || u == 0xfeff;
}

}  // namespace

void appendJsonChar(std::string& out, char32_t u) {
  if (u < 0x80) {
    if (u == '"' || u == '\\') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u < 0x20) {
      appendEscape(out, u);
    } else {
      out += static_cast<char>(u);
    }
  } else if ((u >= 0xd800 && u <= 0xdfff) || u > 0x10ffff) {
    appendEscape(out, 0xfffd);
  } else if (u > 0xffff) {
    // U+1F600 less 0x10000 is 0xf600: its upper bits give 0xd83d, its low ten bits 0xde00.
    appendEscape(out, 0xd800 + ((u - 0x10000) >> 10));
    appendEscape(out, 0xdc00 + ((u - 0x10000) & 0x3ff));
  } else {
    appendEscape(out, u);
  }
}

std::u32string cleanTitle(std::u32string_view raw) {
  std::u32string out;
  bool space = false;  // whitespace seen since the last character kept
  for (const char32_t c : raw) {
    const char32_t u = (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff ? char32_t{0xfffd} : c;
    if (isControl(u) || isSpace(u)) {
      // Nothing is pending before the first kept character, and a pending space is written only
      // ahead of another one, so neither end gets a space.
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += u;
    if (out.size() > kMaxTitleChars) break;
  }
  if (out.size() > kMaxTitleChars) {
    // Of 257 or more characters 255 stay, leaving room for the ellipsis; a space at the cut goes
    // too, so the result may be 255 long.
    out.resize(kMaxTitleChars - 1);
    if (out.back() == ' ') out.pop_back();
    out += U'\u2026';
  }
  return out;
}

std::string headLine(int pages, const std::string& outline, std::u32string_view title) {
  std::string out = "{\"pages\":" + std::to_string(pages) + ",\"outline\":" + outline;
  const std::u32string shown = cleanTitle(title);
  if (!shown.empty()) {
    out += ",\"title\":\"";
    for (const char32_t u : shown) appendJsonChar(out, u);
    out += '"';
  }
  out += "}\n";
  return out;
}

}  // namespace quorin::pdftext
