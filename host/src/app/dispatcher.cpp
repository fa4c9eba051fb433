#include "app/dispatcher.h"

#include <unistd.h>

#include "app/converter_paths.h"
#include "app/host_error.h"

namespace quorin {
namespace {

// Arguments that are not a JSON object are refused as a missing key, because findMember answers
// nullptr for them.
Result<std::string> stringArg(const Json& args, const std::string& key, const std::string& command) {
  const Json* v = findMember(args, key);
  const std::string prefix = "invalid args `" + key + "` for command `" + command + "`: ";
  if (!v) return Err{prefix + "missing required key " + key};
  if (!v->is_string()) return Err{prefix + "expected a string"};
  return v->get<std::string>();
}

}  // namespace

void TasksUnderWay::begin(const std::string& id) {
  const std::lock_guard<std::mutex> lock(mutex_);
  tasks_[id] = false;
}

void TasksUnderWay::cancel(const std::string& id) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (const auto it = tasks_.find(id); it != tasks_.end()) it->second = true;
}

bool TasksUnderWay::cancelled(const std::string& id) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = tasks_.find(id);
  return it != tasks_.end() && it->second;
}

void TasksUnderWay::end(const std::string& id) {
  const std::lock_guard<std::mutex> lock(mutex_);
  tasks_.erase(id);
}

// The optional task id of a long command: "" when not given.
std::string taskId(const Json& args) {
  const Json* id = findMember(args, "task");
  return id && id->is_string() ? id->get<std::string>() : std::string();
}

std::uint64_t LatestRead::begin() {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++latest_;
  idle_.notify_all();  // a read still waiting for its turn gives up at once
  return latest_;
}

bool LatestRead::superseded(std::uint64_t ticket) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return ticket != latest_;
}

bool LatestRead::acquire(std::uint64_t ticket) {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [&] { return !running_ || ticket != latest_; });
  if (ticket != latest_) return false;
  running_ = true;
  return true;
}

void LatestRead::release() {
  const std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  idle_.notify_all();
}

CommandOutcome CommandDispatcher::dispatch(const std::string& name, const Json& args) const {
  if (name == "ebook_convert") {
    const auto input = stringArg(args, "input", name);
    if (!input) return Err{input.error()};
    const auto output = stringArg(args, "output", name);
    if (!output) return Err{output.error()};
    const auto paths = checkConvertPaths(scope_, input.value(), output.value());
    if (!paths) return Err{paths.error()};
    auto running = conversions_.tryStart();
    if (!running) return hostError(contract::errors::kConvertBusy);
    const std::string id = taskId(args);
    if (!id.empty()) tasks_->begin(id);
    return BackgroundTask{[env = env_, in = paths->input, out = paths->output, running, id, tasks = tasks_](
                              const Cancellation& cancel, const Progress& progress) -> Result<Json> {
      ConvertWatch watch;
      if (!id.empty()) {
        watch.stopped = [&tasks, &id] { return tasks->cancelled(id); };
        // The converter's own percentages, as parts done of 100.
        if (progress)
          watch.percent = [&id, &progress](int done) { progress(Json{{"id", id}, {"done", done}, {"total", 100}}); };
      }
      const auto done = ebookConvert(env, in, out, &cancel, watch);
      if (!id.empty()) tasks->end(id);
      if (!done) return Err{done.error()};
      return Json();
    }};
  }
  if (name == "pdf_text") {
    // The file: {path} in the cache directory, or {picked: {name, size, lastModified}},
    // a file the user picked in the host's dialog, answered `false` when it is not one.
    std::string path;
    bool picked = false;
    std::shared_ptr<UniqueFd> pickedFile;  // held open while the helper reads it
    if (const Json* file = findMember(args, "picked")) {
      const Json* fileName = file->is_object() ? findMember(*file, "name") : nullptr;
      const Json* size = file->is_object() ? findMember(*file, "size") : nullptr;
      const Json* modified = file->is_object() ? findMember(*file, "lastModified") : nullptr;
      if (!fileName || !fileName->is_string() || !size || !size->is_number_integer() || size->get<std::int64_t>() < 0 ||
          !modified || !modified->is_number()) {
        return Err{"invalid args `picked` for command `pdf_text`: expected {name, size, lastModified}"};
      }
      auto found =
          chosen_ ? chosen_->find(fileName->get<std::string>(), size->get<std::uint64_t>(), modified->get<double>())
                  : std::nullopt;
      // The sandboxed web view may give a picked file another modification time; the
      // same name and size on the very file picked (its device and inode) will do.
      if (!found && chosen_) found = chosen_->findAnyTime(fileName->get<std::string>(), size->get<std::uint64_t>());
      if (!found) return Json(false);
      // The helper opens the host's own descriptor of the file checked, so the file it
      // reads is that one even if the path changes meanwhile.
      path = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(found->file->get());
      pickedFile = found->file;
      picked = true;
    } else {
      const auto given = stringArg(args, "path", name);
      if (!given) return Err{given.error()};
      path = given.value();
    }
    // Optional: the task id under which the page hears of the pages read so far, and
    // may cancel the read.
    PdfTextEnv pdf;
    pdf.resourceDir = env_.resourceDir;
    pdf.cacheDir = env_.cacheDir;
    // Optional: the document's password, which the helper reads on its standard input.
    if (const Json* password = findMember(args, "password")) {
      if (!password->is_string() || password->get<std::string>().size() > kMaxProcessInput) {
        return Err{"invalid args `password` for command `pdf_text`: expected a string of at most 4096 bytes"};
      }
      pdf.password = password->get<std::string>();
    }
    const std::string id = taskId(args);
    // Registered here, on the page's own thread, so that a cancel that comes before the
    // read's thread has begun is still heard.
    if (!id.empty()) tasks_->begin(id);
    const std::uint64_t ticket = latest_->begin();
    return BackgroundTask{[pdf, path, picked, pickedFile, id, ticket, tasks = tasks_, latest = latest_](
                              const Cancellation& cancel, const Progress& progress) -> Result<Json> {
      const auto done = [&] {
        if (!id.empty()) tasks->end(id);
      };
      if (!latest->acquire(ticket)) {
        done();
        return pdfCancelled();
      }
      struct Turn {
        LatestRead& latest;
        ~Turn() { latest.release(); }
      } turn{*latest};
      PagesRead pages;
      if (!id.empty() && progress) {
        pages = [id, progress](int done, int total, std::string lines) {
          progress(Json{{"id", id}, {"done", done}, {"total", total}, {"lines", std::move(lines)}});
        };
      }
      const std::function<bool()> stopped = [&] {
        return latest->superseded(ticket) || (!id.empty() && tasks->cancelled(id));
      };
      auto text =
          picked ? pdfTextOfPicked(pdf, path, &cancel, pages, stopped) : pdfText(pdf, path, &cancel, pages, stopped);
      done();
      return text;
    }};
  }
  if (name == "cancel") {
    const auto id = stringArg(args, "task", name);
    if (!id) return Err{id.error()};
    tasks_->cancel(id.value());
    return Json();
  }
  return Err{"command " + name + " not found"};
}

Result<Json> runToEnd(CommandOutcome outcome, const Cancellation& cancel) {
  if (auto* task = std::get_if<BackgroundTask>(&outcome)) return task->run(cancel, Progress());
  return std::get<Result<Json>>(std::move(outcome));
}

}  // namespace quorin
