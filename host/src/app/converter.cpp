#include "app/converter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace quorin {
namespace {

constexpr const char* kPackagedStartFailed = "No se pudo ejecutar sidecar ebook-convert: ";
constexpr const char* kPackagedFailedLine = "Sidecar ebook-convert terminó con código: ";
constexpr const char* kInstalledStartFailed = "No se pudo lanzar ebook-convert del PATH: ";
constexpr const char* kInstalledFailed = "ebook-convert terminó con código ";
constexpr const char* kInstalledKilled = "ebook-convert terminó por la señal ";

std::string signalText(int sig) {
  const char* name = strsignal(sig);
  return std::to_string(sig) + " (" + (name ? name : "?") + ")";
}

std::string statusText(const ExitStatus& s) {
  if (s.signaled) return "señal " + signalText(s.signal);
  return exitCodeText(static_cast<uint32_t>(s.code));
}

std::string installedFailure(const CapturedRun& run) {
  std::string text = run.status.signaled ? kInstalledKilled + signalText(run.status.signal)
                                         : kInstalledFailed + signedExitCode(static_cast<uint32_t>(run.status.code));
  return text + "\nSTDOUT:\n" + decodeUtf8Lossy(run.out) + "\nSTDERR:\n" + decodeUtf8Lossy(run.err);
}

// A candidate that cannot be run (no execute bit, a folder) is skipped so that the
// search goes on to the next directory.
bool isProgram(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string exitCodeText(uint32_t code) {
  char buf[32];
  if (code & 0x80000000u) std::snprintf(buf, sizeof buf, "0x%x", code);
  else std::snprintf(buf, sizeof buf, "%u", code);
  return std::string("exit code: ") + buf;
}

std::string signedExitCode(uint32_t code) { return std::to_string(static_cast<int32_t>(code)); }

std::optional<std::string> findInstalledConverter(const ConverterEnv& env) {
  std::vector<std::string> dirs;
  if (env.resourceDir) dirs.push_back(*env.resourceDir);
  size_t start = 0;
  while (start <= env.searchPath.size()) {
    size_t end = env.searchPath.find(':', start);
    if (end == std::string::npos) end = env.searchPath.size();
    const std::string entry = env.searchPath.substr(start, end - start);
    // Empty and relative entries would make the search depend on the working directory.
    if (!entry.empty() && entry[0] == '/') dirs.push_back(entry);
    start = end + 1;
  }
  for (const auto& dir : dirs) {
    const std::string candidate = dir + (dir.back() == '/' ? "" : "/") + kConverterFile;
    if (isProgram(candidate)) return candidate;
  }
  return std::nullopt;
}

Status ebookConvert(const ConverterEnv& env, const std::string& input, const std::string& output) {
  const std::vector<std::string> args{input, output};
  if (env.resourceDir) {
    const std::string packaged = *env.resourceDir + "/bin/" + kConverterFile;
    struct stat st {};
    if (::stat(packaged.c_str(), &st) == 0) {
      const auto run = runInheriting(packaged, args);
      if (!run) return Err{kPackagedStartFailed + run.error()};
      if (run->success()) return success();
      if (env.diagnostic) env.diagnostic(kPackagedFailedLine + statusText(run.value()) + "\n");
    }
  }
  const auto program = findInstalledConverter(env);
  if (!program) return Err{std::string(kInstalledStartFailed) + "program not found"};
  const auto run = runCapturing(*program, args);
  if (!run) return Err{kInstalledStartFailed + run.error()};
  if (run->status.success()) return success();
  return Err{installedFailure(run.value())};
}

std::string decodeUtf8Lossy(const std::string& bytes) {
  static const char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    // Accept continuation bytes while they fit; a broken sequence is replaced once,
    // and the byte that broke it is looked at again.
    size_t k = 1;
    for (; k <= need && i + k < n; ++k) {
      const unsigned char b = s[i + k];
      const unsigned char min = (k == 1) ? lo : 0x80, max = (k == 1) ? hi : 0xBF;
      if (b < min || b > max) break;
    }
    if (k == need + 1) {
      out.append(bytes, i, need + 1);
      i += need + 1;
    } else {
      out += kReplacement;
      i += k;
    }
  }
  return out;
}

}  // namespace quorin
