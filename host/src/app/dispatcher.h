// The command dispatcher: every command request that is not a page service. The
// commands are "ebook_convert" and "pdf_text", long tasks that the page may name
// with a task id (its progress reports carry the id), and "cancel", which stops the
// task of that id; names are compared byte for byte. A command answers at once (a
// result or a rejection text) or hands back a BackgroundTask that the platform runs
// off the main thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "app/background.h"
#include "app/chosen_files.h"
#include "app/converter.h"
#include "app/json.h"
#include "app/pdf_text.h"
#include "app/result.h"
#include "app/scope.h"

namespace quorin {

using CommandOutcome = std::variant<Result<Json>, BackgroundTask>;

// The named tasks under way, by the id the page gave them, and whether the page has
// since cancelled one. Shared by the main thread, which starts and cancels them, and
// the threads that run them.
class TasksUnderWay {
 public:
  void begin(const std::string& id);
  void cancel(const std::string& id);  // a task not (or no longer) under way is left alone
  bool cancelled(const std::string& id) const;
  void end(const std::string& id);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, bool> tasks_;
};

// The newest PDF read is the only one that runs a helper (each may take a large share
// of memory): a new read stops the one under way, as the page's latest open wins,
// and its helper starts only once the stopped one has ended. Shared like
// TasksUnderWay.
class LatestRead {
 public:
  // A new read's ticket (on the page's thread, in the order of the calls): every
  // older ticket is superseded from now on.
  std::uint64_t begin();
  bool superseded(std::uint64_t ticket) const;
  // Waits until no other read's helper runs and takes the turn; false (at once) when
  // the ticket was superseded meanwhile. A taken turn is given back by release().
  bool acquire(std::uint64_t ticket);
  void release();

 private:
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::uint64_t latest_ = 0;
  bool running_ = false;
};

class CommandDispatcher {
 public:
  // `scope` is the page's file scope: the converter's paths must lie inside it.
  // `chosen`, the files the user picked in the host's dialog, if it has one.
  CommandDispatcher(ConverterEnv env, const FileScope& scope, const ChosenFiles* chosen = nullptr)
      : env_(std::move(env)), scope_(scope), chosen_(chosen) {}

  CommandOutcome dispatch(const std::string& name, const Json& args) const;

 private:
  ConverterEnv env_;
  const FileScope& scope_;
  const ChosenFiles* chosen_;
  mutable OneAtATime conversions_;  // one converter at a time
  std::shared_ptr<TasksUnderWay> tasks_ = std::make_shared<TasksUnderWay>();
  std::shared_ptr<LatestRead> latest_ = std::make_shared<LatestRead>();
};

// Runs a command's outcome to its end on the calling thread (tests, tools).
Result<Json> runToEnd(CommandOutcome outcome, const Cancellation& cancel = Cancellation());

}  // namespace quorin
