// The host side of the page bridge: one request is a JSON text
// {"op": NAME, ...arguments}; the answer is the JSON text of the result or a
// rejection text. Dialog requests are handed back to the platform layer, which shows
// them and answers later. File bytes do not travel here: the platform layer carries
// them as request bodies (PageServices::openForReading/openForWriting).
#pragma once

#include <string>
#include <variant>

#include "app/dispatcher.h"
#include "app/services.h"

namespace quorin {

struct Answer {
  bool ok;
  std::string value;  // JSON text of the result when ok, else the rejection text
};

struct DialogRequest {
  enum class Kind { Message, Confirm };
  Kind kind;
  std::string text;
};

using Routed = std::variant<Answer, DialogRequest>;

class Bridge {
 public:
  Bridge(const PageServices& services, const CommandDispatcher& commands) : services_(services), commands_(commands) {}

  Routed handle(const std::string& request) const;

 private:
  const PageServices& services_;
  const CommandDispatcher& commands_;
};

}  // namespace quorin
