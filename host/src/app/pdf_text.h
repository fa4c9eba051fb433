// The `pdf_text` command: reads the text runs of a PDF file that the page has put in
// the application cache directory, with the quorin-pdf-text helper beside the host.
// The helper parses the untrusted file in a process of its own, bounded in time,
// address space and output; whatever happens to it, the host only gets its output
// or a failure text.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "app/json.h"
#include "app/process.h"
#include "app/result.h"
#include "contract.h"

namespace quorin {

inline constexpr const char* kPdfHelperFile = "quorin-pdf-text";
// The answer of a read that was cancelled or replaced by a newer one.
// The failure of a read stopped before its end (the page cancelled it, a newer read
// took its turn).
Err pdfCancelled();

struct PdfTextEnv {
  std::optional<std::string> resourceDir;  // directory of the host's executable
  std::string cacheDir;                    // the only directory the files may be in
  std::chrono::milliseconds timeLimit{contract::limits::kPdfTimeMs};
  std::size_t addressSpaceLimit = std::size_t{2} << 30;
  std::size_t outputLimit = contract::limits::kPdfOutputBytes;
  // The document's password for this read, if the page was given one: handed to the
  // helper on its standard input, never in its arguments or environment.
  std::optional<std::string> password;
};

// Told, on the helper's thread, how many of the document's pages have been read and
// the page lines read since the last report (each ending in a newline), so that the
// page rebuilds pages while the helper reads on; at most every kProgressInterval,
// and once more for the last page.
using PagesRead = std::function<void(int done, int total, std::string lines)>;
inline constexpr std::chrono::milliseconds kProgressInterval{contract::limits::kProgressIntervalMs};

// The helper's output (a string: a line with the page count, then a line per page;
// with `pagesRead`, only the page lines that no report carried), null when the host
// has no helper (the page then reads the file itself), or a failure text: PDF.js's
// own messages for an empty file, a file without PDF structure and a
// password-protected one, Spanish texts for the rest.
// `stopped`, looked at while the helper runs, tells that the page no longer waits
// for the text: the helper is then stopped as on a cancel.
Result<Json> pdfText(const PdfTextEnv& env, const std::string& path, const Cancellation* cancel = nullptr,
                     const PagesRead& pagesRead = nullptr, const std::function<bool()>& stopped = nullptr);

// The same for a file the user picked in the host's own dialog, read where it lies
// (see ChosenFiles): the host found its path, the page never named it.
Result<Json> pdfTextOfPicked(const PdfTextEnv& env, const std::string& path, const Cancellation* cancel = nullptr,
                             const PagesRead& pagesRead = nullptr, const std::function<bool()>& stopped = nullptr);

}  // namespace quorin
