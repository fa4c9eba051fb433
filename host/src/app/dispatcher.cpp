#include "app/dispatcher.h"

#include "app/converter_paths.h"

namespace quorin {
namespace {

Result<std::string> stringArg(const Json& args, const std::string& key, const std::string& command) {
  const Json* v = findMember(args, key);
  const std::string prefix = "invalid args `" + key + "` for command `" + command + "`: ";
  if (!v) return Err{prefix + "missing required key " + key};
  if (!v->is_string()) return Err{prefix + "expected a string"};
  return v->get<std::string>();
}

}  // namespace

CommandOutcome CommandDispatcher::dispatch(const std::string& name, const Json& args) const {
  if (name == "ebook_convert") {
    const auto input = stringArg(args, "input", name);
    if (!input) return Err{input.error()};
    const auto output = stringArg(args, "output", name);
    if (!output) return Err{output.error()};
    const auto paths = checkConvertPaths(scope_, input.value(), output.value());
    if (!paths) return Err{paths.error()};
    auto running = conversions_.tryStart();
    if (!running) return Err{kConversionBusy};
    return BackgroundTask{[env = env_, in = paths->input, out = paths->output, running](
                              const Cancellation& cancel, const Progress&) -> Result<Json> {
      const auto done = ebookConvert(env, in, out, &cancel);
      if (!done) return Err{done.error()};
      return Json();
    }};
  }
  if (name == "pdf_text") {
    // The file: {path} in the cache directory, or {picked: {name, size, lastModified}},
    // a file the user picked in the host's dialog, answered `false` when it is not one.
    std::string path;
    bool picked = false;
    if (const Json* file = findMember(args, "picked")) {
      const Json* fileName = file->is_object() ? findMember(*file, "name") : nullptr;
      const Json* size = file->is_object() ? findMember(*file, "size") : nullptr;
      const Json* modified = file->is_object() ? findMember(*file, "lastModified") : nullptr;
      if (!fileName || !fileName->is_string() || !size || !size->is_number_integer() || size->get<std::int64_t>() < 0 ||
          !modified || !modified->is_number()) {
        return Err{"invalid args `picked` for command `pdf_text`: expected {name, size, lastModified}"};
      }
      const auto found =
          chosen_ ? chosen_->find(fileName->get<std::string>(), size->get<std::uint64_t>(), modified->get<double>())
                  : std::nullopt;
      if (!found) return Json(false);
      path = *found;
      picked = true;
    } else {
      const auto given = stringArg(args, "path", name);
      if (!given) return Err{given.error()};
      path = given.value();
    }
    // Optional: the name under which the page hears of the pages read so far.
    const Json* progressId = findMember(args, "progressId");
    PdfTextEnv pdf;
    pdf.resourceDir = env_.resourceDir;
    pdf.cacheDir = env_.cacheDir;
    return BackgroundTask{[pdf, path, picked,
                           id = progressId && progressId->is_string() ? progressId->get<std::string>() : std::string()](
                              const Cancellation& cancel, const Progress& progress) {
      PagesRead pages;
      if (!id.empty() && progress) {
        pages = [id, progress](int done, int total, std::string lines) {
          progress(Json{{"id", id}, {"done", done}, {"total", total}, {"lines", std::move(lines)}});
        };
      }
      return picked ? pdfTextOfPicked(pdf, path, &cancel, pages) : pdfText(pdf, path, &cancel, pages);
    }};
  }
  return Err{"command " + name + " not found"};
}

Result<Json> runToEnd(CommandOutcome outcome, const Cancellation& cancel) {
  if (auto* task = std::get_if<BackgroundTask>(&outcome)) return task->run(cancel, Progress());
  return std::get<Result<Json>>(std::move(outcome));
}

}  // namespace quorin
