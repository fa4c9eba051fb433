#include "app/pdf_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/host_error.h"

namespace quorin {
namespace {

// The helper's refusals and the codes the page words them by (as PDF.js words the
// same causes, so that the open flow reads alike either way).
struct Refusal {
  const char* word;
  const char* code;
};
constexpr Refusal kRefusals[] = {
    {"empty", contract::errors::kPdfEmpty},
    {"invalid", contract::errors::kPdfInvalid},
    {"password", contract::errors::kPdfPassword},
};
static_assert(std::size(kRefusals) == std::size(contract::kPdfRefusals), "a helper refusal without its code");
constexpr int kHelperRefused = contract::kPdfRefusedStatus;
constexpr std::size_t kLinePiece = contract::limits::kPdfLinePieceBytes;  // see ProcessOptions::onOutputLine

bool isFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The helper beside the host, if it is there.
std::optional<std::string> helperPath(const PdfTextEnv& env) {
  if (!env.resourceDir) return std::nullopt;
  std::string helper = *env.resourceDir + "/" + kPdfHelperFile;
  if (!isFile(helper)) return std::nullopt;
  return helper;
}

// The helper run over `path`.
Result<Json> readWithHelper(const PdfTextEnv& env, const std::string& helper, const std::string& path,
                            const Cancellation* cancel, const PagesRead& pagesRead,
                            const std::function<bool()>& stopped) {
  ProcessOptions options;
  options.timeLimit = env.timeLimit;
  options.addressSpaceLimit = env.addressSpaceLimit;
  options.out = StreamBound::failAbove(env.outputLimit);
  options.err = StreamBound::keepLast(4096);
  options.cancel = cancel;
  // The page cancels the read's task once it no longer waits for the text (another
  // file chosen, the load cancelled): the helper is stopped then, not left to run on.
  options.abandoned = stopped;
  // The first line gives the page count, every further line is one page read.
  std::string head;
  int total = -1;
  int done = 0;
  std::string line;   // a page line, gathered from its pieces
  std::string batch;  // page lines not yet reported
  auto last = std::chrono::steady_clock::now() - kProgressInterval;
  if (pagesRead) {
    options.onOutputLine = [&](const std::string& piece) {
      if (total < 0) {
        // The head (page count and outline) may be long too: gathered from its pieces.
        head += piece;
        if (piece.size() == kLinePiece) return;
        total = std::atoi(head.c_str() + std::min(head.size(), std::strlen("{\"pages\":")));
        return;
      }
      // A page line longer than the runner's longest line arrives in pieces of that
      // size, then a last shorter (maybe empty) one.
      if (piece.size() == kLinePiece) {
        line += piece;
        return;
      }
      if (line.empty()) {
        batch += piece;
      } else {
        batch += line;
        batch += piece;
        line.clear();
      }
      batch += '\n';
      // Lines beyond the page count stay for the answer, where the page refuses them.
      if (done >= total) return;
      const auto now = std::chrono::steady_clock::now();
      if (++done == total || now - last >= kProgressInterval) {
        last = now;
        pagesRead(done, total, std::move(batch));
        batch.clear();
      }
    };
  }
  std::vector<std::string> args{path};
  if (env.password) {
    options.input = env.password;
    args.insert(args.begin(), "--password-stdin");
  }
  const auto run = runProcess(helper, args, options);
  if (!run) return hostError(contract::errors::kPdfStartFailed, {{"reason", run.error()}});
  switch (run->end) {
    case ProcessRun::End::TimedOut:
      return hostError(contract::errors::kPdfTimedOut, {{"limitMs", env.timeLimit.count()}});
    case ProcessRun::End::OutputTooLarge:
      return hostError(contract::errors::kPdfTooMuchText);
    case ProcessRun::End::Cancelled:
      return pdfCancelled();
    case ProcessRun::End::Exited:
      break;
  }
  if (run->status.success()) return Json(pagesRead ? head + "\n" + batch + line : run->out);
  if (!run->status.signaled && run->status.code == kHelperRefused) {
    for (const auto& r : kRefusals) {
      if (run->out == std::string(r.word) + "\n") return hostError(r.code);
    }
  }
  const Json status = run->status.signaled ? Json{{"signal", run->status.signal}} : Json{{"exit", run->status.code}};
  return hostError(contract::errors::kPdfHelperFailed, status);
}

}  // namespace

Err pdfCancelled() { return hostError(contract::errors::kPdfCancelled); }

Result<Json> pdfText(const PdfTextEnv& env, const std::string& path, const Cancellation* cancel,
                     const PagesRead& pagesRead, const std::function<bool()>& stopped) {
  const auto helper = helperPath(env);
  if (!helper) return Json();
  const auto slash = path.rfind('/');
  if (env.cacheDir.empty() || slash == std::string::npos || path.substr(0, slash) != env.cacheDir) {
    return hostError(contract::errors::kPdfNotInCache, {{"path", path}});
  }
  return readWithHelper(env, *helper, path, cancel, pagesRead, stopped);
}

Result<Json> pdfTextOfPicked(const PdfTextEnv& env, const std::string& path, const Cancellation* cancel,
                             const PagesRead& pagesRead, const std::function<bool()>& stopped) {
  const auto helper = helperPath(env);
  if (!helper) return Json();
  return readWithHelper(env, *helper, path, cancel, pagesRead, stopped);
}

}  // namespace quorin
