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
    const auto path = stringArg(args, "path", name);
    if (!path) return Err{path.error()};
    // Optional: the name under which the page hears of the pages read so far.
    const Json* progressId = findMember(args, "progressId");
    PdfTextEnv pdf;
    pdf.resourceDir = env_.resourceDir;
    pdf.cacheDir = env_.cacheDir;
    return BackgroundTask{[pdf, path = path.value(),
                           id = progressId && progressId->is_string() ? progressId->get<std::string>() : std::string()](
                              const Cancellation& cancel, const Progress& progress) {
      PagesRead pages;
      if (!id.empty() && progress) {
        pages = [id, progress](int done, int total, std::string lines) {
          progress(Json{{"id", id}, {"done", done}, {"total", total}, {"lines", std::move(lines)}});
        };
      }
      return pdfText(pdf, path, &cancel, pages);
    }};
  }
  return Err{"command " + name + " not found"};
}

Result<Json> runToEnd(CommandOutcome outcome, const Cancellation& cancel) {
  if (auto* task = std::get_if<BackgroundTask>(&outcome)) return task->run(cancel, Progress());
  return std::get<Result<Json>>(std::move(outcome));
}

}  // namespace quorin
