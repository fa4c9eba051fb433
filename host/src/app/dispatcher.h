// The command dispatcher: every command request that is not a page service. The one
// command is "ebook_convert"; names are compared byte for byte.
#pragma once

#include <string>

#include "app/converter.h"
#include "app/json.h"
#include "app/result.h"

namespace quorin {

class CommandDispatcher {
 public:
  explicit CommandDispatcher(ConverterEnv env) : env_(std::move(env)) {}

  // The command's result (null for ebook_convert) or its rejection text.
  Result<Json> dispatch(const std::string& name, const Json& args) const;

 private:
  ConverterEnv env_;
};

}  // namespace quorin
