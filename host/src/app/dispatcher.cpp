#include "app/dispatcher.h"

namespace quorin {
namespace {

Result<std::string> stringArg(const Json& args, const std::string& key, const std::string& command) {
  const Json* v = args.find(key);
  const std::string prefix = "invalid args `" + key + "` for command `" + command + "`: ";
  if (!v) return Err{prefix + "missing required key " + key};
  if (!v->isString()) return Err{prefix + "expected a string"};
  return v->asString();
}

}  // namespace

CommandOutcome CommandDispatcher::dispatch(const std::string& name, const Json& args) const {
  if (name == "ebook_convert") {
    const auto input = stringArg(args, "input", name);
    if (!input) return Err{input.error()};
    const auto output = stringArg(args, "output", name);
    if (!output) return Err{output.error()};
    auto running = conversions_.tryStart();
    if (!running) return Err{kConversionBusy};
    return BackgroundTask{[env = env_, in = input.value(), out = output.value(), running](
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
    const Json* progressId = args.find("progressId");
    PdfTextEnv pdf;
    pdf.resourceDir = env_.resourceDir;
    pdf.cacheDir = env_.cacheDir;
    return BackgroundTask{
        [pdf, path = path.value(), id = progressId && progressId->isString() ? progressId->asString() : ""](
            const Cancellation& cancel, const Progress& progress) {
          PagesRead pages;
          if (!id.empty() && progress) {
            pages = [id, progress](int done, int total) {
              progress(Json(Json::Object{{"id", Json(id)}, {"done", Json(done)}, {"total", Json(total)}}));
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
