#include "app/json.h"

namespace quorin {
namespace {

// Thrown from the parser's callback to stop at the first container that is too deep.
struct TooDeep {};

}  // namespace

Result<Json> parseJson(const std::string& text) {
  const auto limitDepth = [](int depth, Json::parse_event_t event, Json&) {
    const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    // `depth` counts the containers around the one that opens here.
    if (opens && depth >= kMaxJsonDepth) throw TooDeep{};
    return true;
  };
  try {
    return Json::parse(text, limitDepth);
  } catch (const TooDeep&) {
    return Err{"invalid JSON: nesting too deep"};
  } catch (const Json::parse_error& e) {
    return Err{std::string("invalid JSON: ") + e.what()};
  }
}

}  // namespace quorin
