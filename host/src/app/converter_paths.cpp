#include "app/converter_paths.h"

#include <sys/stat.h>

#include "app/formats.h"
#include "app/host_error.h"

namespace quorin {
namespace {

// The refusal, by reason, that the page words ("No se puede convertir: …: path").
Err refuse(const char* reason, const std::string& path) {
  return hostError(contract::errors::kConvertRefused, {{"reason", reason}, {"path", path}});
}

}  // namespace

Result<ConvertPaths> checkConvertPaths(const FileScope& scope, const std::string& input, const std::string& output) {
  if (input.empty() || input[0] != '/') return refuse("input_not_absolute", input);
  if (output.empty() || output[0] != '/') return refuse("output_not_absolute", output);

  const auto in = scope.check(input);
  if (!in) return refuse("input_outside", input);
  // The extension is judged on the path the converter will be given (a link named
  // book.mobi resolves to its target's name).
  if (!isConvertedFormat(in.value())) return refuse("input_kind", input);
  struct stat st {};
  if (::stat(in->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse("input_missing", input);

  const auto out = scope.check(output);
  if (!out) return refuse("output_outside", output);
  if (!endsWithNoCase(out.value(), ".epub")) return refuse("output_kind", output);
  // A link left at the output (dangling ones are checked as given) would make the
  // converter write wherever it points.
  if (::lstat(out->c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return refuse("output_not_regular", output);
  return ConvertPaths{in.value(), out.value()};
}

}  // namespace quorin
