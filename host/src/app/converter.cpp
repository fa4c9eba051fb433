/*
 * Converts a book by running an external program and turns its end into success or an error for
 * the page. ebookConvert calls convertOnce, which tries the packaged converter and then an
 * installed one, and afterwards removes files that a failure left in the cache. An installed
 * converter's output is decoded, kept whole for the diagnostic and shortened for the page.
 * Clearing out old hand-over files is a separate step that callers start themselves.
 */
#include "app/converter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/formats.h"
#include "app/host_error.h"

namespace quorin {
namespace {

constexpr const char* kPackagedFailedLine = "Sidecar ebook-convert terminó con código: ";
constexpr const char* kInstalledFailed = "ebook-convert terminó con código ";
constexpr const char* kInstalledKilled = "ebook-convert terminó por la señal ";

Err startFailed(bool packaged, const std::string& reason) {
  return hostError(contract::errors::kConvertStartFailed, {{"packaged", packaged}, {"reason", reason}});
}

std::string signalText(int sig) {
  const char* name = strsignal(sig);
  return std::to_string(sig) + " (" + (name ? name : "?") + ")";
}

std::string statusText(const ExitStatus& s) {
  if (s.signaled) return "señal " + signalText(s.signal);
  return exitCodeText(static_cast<uint32_t>(s.code));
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
  // Codes with the top bit set are written in hexadecimal: 3 gives "exit code: 3", 0x80000001
  // gives "exit code: 0x80000001".
  if (code & 0x80000000u) std::snprintf(buf, sizeof buf, "0x%x", code);
  else std::snprintf(buf, sizeof buf, "%u", code);
  return std::string("exit code: ") + buf;
}

// Reads the same 32 bits as a signed number: 4294967295 becomes "-1".
std::string signedExitCode(uint32_t code) { return std::to_string(static_cast<int32_t>(code)); }

std::optional<std::string> findInstalledConverter(const ConverterEnv& env) {
  std::vector<std::string> dirs;
  // Goes in first, so a converter lying directly in the resource directory wins over the search
  // path.
  if (env.resourceDir) dirs.push_back(*env.resourceDir);
  size_t start = 0;
  // With "<=" an empty search path still makes one pass, whose empty entry is dropped. After the
  // last entry start is size + 1, which ends the loop.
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

namespace {

// The converter's end when it did not end by itself, or nullopt.
std::optional<std::string> stoppedText(const ConverterEnv& env, ProcessRun::End end) {
  if (end == ProcessRun::End::TimedOut)
    return hostError(contract::errors::kConvertTimedOut, {{"limitMs", env.timeLimit.count()}}).text;
  if (end == ProcessRun::End::Cancelled) return hostError(contract::errors::kConvertCancelled).text;
  return std::nullopt;
}

Status convertOnce(const ConverterEnv& env, const std::string& input, const std::string& output,
                   const Cancellation* cancel, const ConvertWatch& watch) {
  const std::vector<std::string> args{input, output};
  ProcessOptions options;
  options.timeLimit = env.timeLimit;
  options.cancel = cancel;
  options.abandoned = watch.stopped;
  if (env.resourceDir) {
    const std::string packaged = *env.resourceDir + "/bin/" + kConverterFile;
    struct stat st {};
    // Only existence is tested: a packaged converter that is there but cannot be started ends the
    // conversion with an error instead of falling back to an installed one.
    if (::stat(packaged.c_str(), &st) == 0) {
      options.capture = false;
      const auto run = runProcess(packaged, args, options);
      if (!run) return startFailed(true, run.error());
      // Must come before the status is looked at: a stopped run would otherwise count as a plain
      // failure and start the second converter.
      if (auto stopped = stoppedText(env, run->end)) return Err{*stopped};
      if (run->status.success()) return success();
      // A packaged converter that ran and failed is only noted here; control falls through to the
      // installed one, whose outcome becomes the result.
      if (env.diagnostic) env.diagnostic(kPackagedFailedLine + statusText(run->status) + "\n");
    }
  }
  const auto program = findInstalledConverter(env);
  if (!program) return startFailed(false, "program not found");
  options.capture = true;
  options.out = options.err = StreamBound::keepLast(kConverterOutputKept);
  if (watch.percent) {
    // Capturing watch by reference is enough because runProcess returns only with the finished
    // run, while watch is still alive.
    options.onOutputLine = [&watch](const std::string& line) {
      if (const int p = percentOf(line); p >= 0) watch.percent(p);
    };
  }
  const auto run = runProcess(*program, args, options);
  if (!run) return startFailed(false, run.error());
  if (auto stopped = stoppedText(env, run->end)) return Err{*stopped};
  if (run->status.success()) return success();
  const std::string summary = run->status.signaled
                                  ? kInstalledKilled + signalText(run->status.signal)
                                  : kInstalledFailed + signedExitCode(static_cast<uint32_t>(run->status.code));
  // Decoded before use in JSON, since a program may print bytes that are not UTF-8, or the kept
  // tail may begin in the middle of a character.
  const std::string out = decodeUtf8Lossy(run->out), err = decodeUtf8Lossy(run->err);
  if (env.diagnostic) env.diagnostic(summary + "\nSTDOUT:\n" + out + "\nSTDERR:\n" + err + "\n");
  // The diagnostic above gets all the output that was kept; the page's error gets only the last
  // lines.
  const ShownStreams shown = shownStreams(out, err);
  Json details{{"stdout", shown.out}, {"stderr", shown.err}};
  if (run->status.signaled) {
    const char* name = strsignal(run->status.signal);
    details["signal"] = run->status.signal;
    details["signalName"] = name ? name : "?";
  } else {
    details["exit"] = static_cast<int32_t>(static_cast<uint32_t>(run->status.code));
  }
  return hostError(contract::errors::kConvertFailed, std::move(details));
}

// Removes `path` when it names a file directly inside the cache directory.
void removeFromCache(const ConverterEnv& env, const std::string& path) {
  namespace fs = std::filesystem;
  if (env.cacheDir.empty()) return;
  std::error_code ec;
  // Resolving the parent removes ".." and links before the comparison, so "/cache/../x.epub" does
  // not count as being in "/cache", and neither does a file in a subfolder.
  const fs::path dir = fs::weakly_canonical(fs::path(path).parent_path(), ec);
  if (ec || dir != fs::weakly_canonical(env.cacheDir, ec) || ec) return;
  // Errors are ignored: a file that was never written must not replace the conversion's own error.
  if (!fs::is_directory(path, ec)) fs::remove(path, ec);
}

// The text's lines, each cut to kLongestShownLine bytes at a character boundary.
std::vector<std::string> shownLines(const std::string& text) {
  constexpr std::size_t kLongestShownLine = 300;
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final line feed adds no empty line: "a\nb\n" gives two lines.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.size() > kLongestShownLine) {
      // line[cut] is the first byte left out. If a two-byte character fills bytes 299 and 300,
      // byte 300 is a continuation byte, so cut moves to 299 and the whole character goes.
      std::size_t cut = kLongestShownLine;
      while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
      line = line.substr(0, cut) + "…";
    }
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// The last `count` lines of `text`, led by "…" when lines were left out; a final
// line feed is kept.
std::string lastLines(const std::string& text, std::size_t count) {
  const auto lines = shownLines(text);
  std::string shown;
  // With 5 lines and a count of 2, first is 3: the result is "…" followed by the fourth and fifth
  // lines.
  const std::size_t first = lines.size() > count ? lines.size() - count : 0;
  // Taken for a count of zero or an empty text. It also keeps text.back() below from being called
  // on an empty string.
  if (first == lines.size()) return lines.empty() ? "" : "…";
  if (first > 0) shown = "…\n";
  for (std::size_t i = first; i < lines.size(); ++i) shown += lines[i] + (i + 1 < lines.size() ? "\n" : "");
  if (text.back() == '\n') shown += "\n";
  return shown;
}

std::size_t lineCount(const std::string& text) { return shownLines(text).size(); }

}  // namespace

ShownStreams shownStreams(const std::string& out, const std::string& err) {
  // Error output has first claim on the lines and standard output gets what remains. When the
  // errors fill the limit, outShown is 0 and any standard output shrinks to "…".
  const std::size_t errShown = std::min(lineCount(err), kConverterLinesShown);
  const std::size_t outShown = kConverterLinesShown - errShown;
  return {lastLines(out, outShown), lastLines(err, errShown)};
}

Status ebookConvert(const ConverterEnv& env, const std::string& input, const std::string& output,
                    const Cancellation* cancel, const ConvertWatch& watch) {
  Status done = convertOnce(env, input, output, cancel, watch);
  if (!done) {
    // A half-written EPUB is of no use to anyone; after a stop (the window closed, or
    // the page cancelled) the page no longer waits to clean up, so its copy of the
    // book goes too.
    removeFromCache(env, output);
    // After an ordinary failure the input stays, since the page is still there to deal with it.
    if ((cancel && cancel->cancelled()) || (watch.stopped && watch.stopped())) removeFromCache(env, input);
  }
  return done;
}

int percentOf(const std::string& line) {
  std::size_t i = 0;
  int value = 0;
  // At most three digits are read, so value cannot exceed 999 however long the line is.
  while (i < line.size() && i < 3 && std::isdigit(static_cast<unsigned char>(line[i])))
    value = value * 10 + (line[i++] - '0');
  // The number must open the line with "%" right behind it: "42% done" gives 42, while "7 %",
  // "101%" and "1000%" give -1.
  return i > 0 && i < line.size() && line[i] == '%' && value <= 100 ? value : -1;
}

int removeStaleHandOverFiles(const std::string& cacheDir, std::chrono::seconds maxAge) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  int removed = 0;
  // An unreadable or absent directory ends the loop at once, with 0 removed. Errors on single
  // files go to fileEc, so that one of them does not stop the scan.
  for (fs::directory_iterator it(cacheDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto ext = it->path().extension().string();
    // Prefix and extension must both fit, so other files in the directory are left alone however
    // old they are.
    const bool named = (name.rfind("in-", 0) == 0 && isConvertedFormat(name)) ||
                       (name.rfind("out-", 0) == 0 && ext == ".epub") || (name.rfind("pdf-", 0) == 0 && ext == ".pdf");
    std::error_code fileEc;
    if (!named || !it->is_regular_file(fileEc)) continue;
    const auto changed = it->last_write_time(fileEc);
    // A file whose time cannot be read is kept. A time ahead of the clock gives a negative age,
    // which also counts as recent.
    if (fileEc || now - changed < maxAge) continue;
    if (fs::remove(it->path(), fileEc)) ++removed;
  }
  return removed;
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
      // The second byte's range is narrowed to shut out overlong forms (after E0 and F0),
      // surrogates (after ED) and values above U+10FFFF (after F4).
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      // A byte that cannot start a character, such as a stray 0x80 or 0xFF, is replaced by itself.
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
    // k passes need only if all continuation bytes fitted. For E2 82 41 it stops at 2: one
    // replacement is written, i moves by 2 and "A" is read next. A sequence cut off by the end of
    // the text is treated the same way.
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
