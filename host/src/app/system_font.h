// The page's interface face on a desktop whose browser engine does not resolve
// `system-ui`: the host names the face itself in a custom property that the page's
// font lists put first (the page keeps `system-ui` where the property is unset).
#pragma once

#include <optional>
#include <string>

namespace quorin {

// The style sheet that sets the page's system face to `family`, the name quoted as a
// CSS string. None for an empty name or one with a control character, which no
// installed family has and which a CSS string cannot hold as it stands.
std::optional<std::string> systemFontStyleSheet(const std::string& family);

}  // namespace quorin
