// JSON values on the bridge: nlohmann-json, with the limits that text from the page
// must meet before it becomes a value.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "app/result.h"
#include "contract.h"

namespace quorin {

using Json = nlohmann::json;

// Nesting deeper than this many arrays and objects is refused.
inline constexpr int kMaxJsonDepth = 64;
// The largest request text accepted. File contents travel as request bodies, not as
// JSON, so the largest legitimate request is a dialog text or a few paths.
inline constexpr std::size_t kMaxRequestBytes = contract::limits::kRequestBytes;

// The value of a JSON text nested at most kMaxJsonDepth levels deep, or the parser's
// error. Strings must be valid UTF-8; of repeated object keys the last one wins.
Result<Json> parseJson(const std::string& text);

// A member of an object, or nullptr when absent or when `value` is not an object.
inline const Json* findMember(const Json& value, const std::string& key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

}  // namespace quorin
