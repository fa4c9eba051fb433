// Failures that cross to the page as a code with its details, which the page words
// in its own message catalogue: the rejection text is the JSON text
// {"code": CODE, ...details}. The codes are the contract's (contract::errors).
#pragma once

#include <string>

#include "app/json.h"
#include "app/result.h"

namespace quorin {

Err hostError(const char* code, Json details = Json::object());
// The code of a failure text made by hostError, or "" for any other text.
std::string errorCode(const std::string& text);

}  // namespace quorin
