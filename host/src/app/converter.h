// The `ebook_convert` command: runs calibre's `ebook-convert` on two paths, first a
// packaged converter at bin/ebook-convert beside the host, then the installed one
// found in the host's directory or on PATH.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/process.h"
#include "app/result.h"

namespace quorin {

struct ConverterEnv {
  std::optional<std::string> resourceDir;  // directory of the host's executable
  std::string searchPath;                  // value of PATH
  // Receives the one diagnostic line written when the packaged converter fails.
  std::function<void(const std::string&)> diagnostic;
};

#ifdef _WIN32
inline constexpr const char* kConverterFile = "ebook-convert.exe";
#else
inline constexpr const char* kConverterFile = "ebook-convert";
#endif

Status ebookConvert(const ConverterEnv& env, const std::string& input, const std::string& output);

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
