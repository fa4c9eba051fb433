// Base64 (RFC 4648, with padding): file contents cross the bridge as base64 text.
#pragma once

#include <string>
#include <string_view>

#include "app/result.h"

namespace quorin {

std::string base64Encode(std::string_view bytes);
Result<std::string> base64Decode(std::string_view text);

}  // namespace quorin
