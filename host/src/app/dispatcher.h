// The command dispatcher: every command request that is not a page service. The one
// command is "ebook_convert"; names are compared byte for byte.
#pragma once

#include <string>

#include "app/converter.h"
#include "app/json.h"
#include "app/result.h"
#include "app/scope.h"

namespace quorin {

class CommandDispatcher {
 public:
  // `scope` is the page's file scope: the converter's paths must lie inside it.
  CommandDispatcher(ConverterEnv env, const FileScope& scope) : env_(std::move(env)), scope_(scope) {}

  // The command's result (null for ebook_convert) or its rejection text.
  Result<Json> dispatch(const std::string& name, const Json& args) const;

 private:
  ConverterEnv env_;
  const FileScope& scope_;
};

}  // namespace quorin
