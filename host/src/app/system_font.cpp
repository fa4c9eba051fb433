/*
 * Turns a font family's name into a one-rule CSS sheet, checking and escaping it byte by byte.
 */
#include "app/system_font.h"

#include "app/settings.h"

namespace quorin {

std::optional<std::string> systemFontStyleSheet(const std::string& family) {
  if (family.empty()) return std::nullopt;
  std::string quoted = "\"";
  for (const char c : family) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return std::nullopt;
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return std::string(":root { ") + settings::kSystemFontProperty + ": " + quoted + "; }";
}

}  // namespace quorin
