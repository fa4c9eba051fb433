#include "app/converter_paths.h"

#include <sys/stat.h>

#include <cctype>

#include "app/formats.h"

namespace quorin {
namespace {

bool endsWithNoCase(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
  return true;
}

Err refuse(const std::string& what, const std::string& path) {
  return Err{"No se puede convertir: " + what + ": " + path};
}

}  // namespace

Result<ConvertPaths> checkConvertPaths(const FileScope& scope, const std::string& input, const std::string& output) {
  if (input.empty() || input[0] != '/') return refuse("la ruta del libro no es absoluta", input);
  if (output.empty() || output[0] != '/') return refuse("la ruta del resultado no es absoluta", output);

  const auto in = scope.check(input);
  if (!in) return refuse("el libro está fuera de las carpetas permitidas", input);
  // The extension is judged on the path the converter will be given (a link named
  // book.mobi resolves to its target's name).
  if (!isConvertedFormat(in.value())) return refuse("el libro debe ser un archivo " + convertedExtensions(), input);
  struct stat st {};
  if (::stat(in->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return refuse("el libro no es un archivo existente", input);

  const auto out = scope.check(output);
  if (!out) return refuse("el resultado está fuera de las carpetas permitidas", output);
  if (!endsWithNoCase(out.value(), ".epub")) return refuse("el resultado debe ser un archivo .epub", output);
  // A link left at the output (dangling ones are checked as given) would make the
  // converter write wherever it points.
  if (::lstat(out->c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return refuse("el resultado no es un archivo normal", output);
  return ConvertPaths{in.value(), out.value()};
}

}  // namespace quorin
