/*
 * Turns a code and its details into JSON text, and such text back into its code.
 */
#include "app/host_error.h"

namespace quorin {

Err hostError(const char* code, Json details) {
  Json error = details.is_object() ? std::move(details) : Json::object();
  error["code"] = code;
  // Details may hold a path that is not valid UTF-8, on which dump would throw by default.
  return Err{error.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

std::string errorCode(const std::string& text) {
  if (text.empty() || text[0] != '{') return {};
  const auto parsed = parseJson(text);
  if (!parsed || !parsed->is_object()) return {};
  const Json* code = findMember(parsed.value(), "code");
  return code && code->is_string() ? code->get<std::string>() : std::string();
}

}  // namespace quorin
