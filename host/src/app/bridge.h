// The host side of the page bridge: one request is a JSON text
// {"op": NAME, ...arguments}; the answer is the JSON text of the result or a
// rejection text. Dialog requests and long commands are handed back to the platform
// layer, which shows the dialog or runs the command off the main thread and answers
// later. File bytes do not travel here: the platform layer carries them as request
// bodies (PageServices::openForReading/openForWriting).
#pragma once

#include <functional>
#include <string>
#include <variant>

#include "app/dispatcher.h"
#include "app/kept_text_service.h"
#include "app/launch_file.h"
#include "app/recent_service.h"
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

// A command to run on a worker thread; its answer goes back to the page when it ends.
struct BackgroundRequest {
  std::function<Answer(const Cancellation&, const Progress&)> run;
};

using Routed = std::variant<Answer, DialogRequest, BackgroundRequest>;

class Bridge {
 public:
  // `launch` (optional) is the file named on the command line; `recent` (optional)
  // answers the commands about recently opened files, `kept` (optional) those about
  // the texts kept for the shelf.
  Bridge(const PageServices& services, const CommandDispatcher& commands, LaunchFile* launch = nullptr,
         RecentService* recent = nullptr, KeptTextService* kept = nullptr)
      : services_(services), commands_(commands), launch_(launch), recent_(recent), kept_(kept) {}

  Routed handle(const std::string& request) const;

 private:
  const PageServices& services_;
  const CommandDispatcher& commands_;
  LaunchFile* launch_;
  RecentService* recent_;
  KeptTextService* kept_;
};

}  // namespace quorin
