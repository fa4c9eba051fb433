// The page's requests about the pasted and piped texts it keeps, by document key:
//   kept_text_put {key}: makes a kept text the most recent: {kept} says whether it
//     was kept (when not, the page hands the text over).
//   kept_text_put {key, file}: keeps the text the page wrote to `file` (a file of the
//     page's own, in the application cache directory), which is removed afterwards:
//     {kept, drop}, with the keys of the texts that no longer fit.
//   kept_text_open {key}: offers the text through a one-time URL, as a file named on
//     the command line is offered: {url, name, size, modified}, or null when it is
//     not kept.
//   kept_text_keys {}: the keys kept, the most recent first.
//   kept_text_forget {key}, kept_text_clear {}: the shelf lost one entry, or all.
#pragma once

#include <optional>
#include <string>

#include "app/json.h"
#include "app/kept_texts.h"
#include "app/launch_file.h"
#include "app/services.h"

namespace quorin {

class KeptTextService {
 public:
  KeptTextService(KeptTexts& texts, const PageServices& files, LaunchFile& offers)
      : texts_(texts), files_(files), offers_(offers) {}

  // The answer to command `name`, or nullopt when it is not one of these.
  std::optional<Result<Json>> handle(const std::string& name, const Json& args);

 private:
  Result<Json> put(const std::string& key, const Json& args);
  Result<Json> open(const std::string& key);

  KeptTexts& texts_;
  const PageServices& files_;
  LaunchFile& offers_;
};

}  // namespace quorin
