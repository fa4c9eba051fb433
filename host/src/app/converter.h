// The `ebook_convert` command: runs calibre's `ebook-convert` on two paths, first a
// packaged converter at bin/ebook-convert beside the host, then the installed one
// found in the host's directory or on PATH. A run is bounded in time and in the
// output kept, and a failed or stopped run removes the EPUB it was writing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/process.h"
#include "app/result.h"

namespace quorin {

inline constexpr std::chrono::milliseconds kConversionTimeLimit = std::chrono::minutes(10);
// Bytes of each output stream of the installed converter kept for its failure text.
inline constexpr std::size_t kConverterOutputKept = std::size_t{64} * 1024;
// Lines of the converter's output shown to the user after a failure.
inline constexpr std::size_t kConverterLinesShown = 20;

struct ConverterEnv {
  std::optional<std::string> resourceDir;  // directory of the host's executable
  std::string searchPath;                  // value of PATH
  // Receives the diagnostic text written when a converter fails: one line for the
  // packaged converter, the whole kept output for the installed one.
  std::function<void(const std::string&)> diagnostic;
  std::chrono::milliseconds timeLimit = kConversionTimeLimit;  // for each converter run
  // The application cache directory: the only place from which a stopped or failed
  // run removes the conversion's files.
  std::string cacheDir;
};

#ifdef _WIN32
inline constexpr const char* kConverterFile = "ebook-convert.exe";
#else
inline constexpr const char* kConverterFile = "ebook-convert";
#endif

// What a page's task adds to a conversion: `stopped`, looked at while the converter
// runs, tells that the page cancelled it (it then ends as on `cancel`); `percent` is
// told, on the converting thread, each percentage the installed converter prints.
struct ConvertWatch {
  std::function<bool()> stopped;
  std::function<void(int)> percent;
};

// Converts `input` into an EPUB at `output`. `cancel` (optional) stops the run: the
// converter is killed and both files are removed, as when the window closes.
Status ebookConvert(const ConverterEnv& env, const std::string& input, const std::string& output,
                    const Cancellation* cancel = nullptr, const ConvertWatch& watch = {});

// The percentage that a converter output line starts with ("34% Converting..."), or -1.
int percentOf(const std::string& line);

// What of a failed run's streams the page is given to show: each stream's last lines,
// at most kConverterLinesShown in all (standard error's first), each at most 300
// characters long.
struct ShownStreams {
  std::string out, err;
};
ShownStreams shownStreams(const std::string& out, const std::string& err);

// Removes the files that the page handed to an earlier run through the cache directory
// and that run could not remove (a crash, a kill): the converter's "in-…" and "out-…"
// books and the PDF text reader's "pdf-…" files, whose last change is older than
// `maxAge`. Returns how many were removed.
int removeStaleHandOverFiles(const std::string& cacheDir, std::chrono::seconds maxAge);

// Where the installed converter is looked for: the host's directory, then each
// absolute PATH entry in order. The first regular file with an execute bit wins.
std::optional<std::string> findInstalledConverter(const ConverterEnv& env);

// "exit code: " + code, decimal while the highest bit is clear, else "0x" + lower-case hex.
std::string exitCodeText(uint32_t code);
// The exit code as a signed 32-bit decimal number (3221225477 gives -1073741819).
std::string signedExitCode(uint32_t code);
// UTF-8 decoding that replaces each maximal invalid sequence with U+FFFD.
std::string decodeUtf8Lossy(const std::string& bytes);

}  // namespace quorin
