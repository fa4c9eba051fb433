/*
 * Finds out by trial whether bubblewrap works here: both programs must be executable, then one
 * short run of /bin/true in new namespaces must succeed. The first failure met becomes the reason
 * that the notice puts in brackets.
 */
#include "app/web_sandbox.h"

#include <unistd.h>

#include <chrono>

#include "app/process.h"

namespace quorin {

std::optional<std::string> sandboxUnavailable(const SandboxTools& tools) {
  for (const auto* tool : {&tools.bubblewrap, &tools.dbusProxy}) {
    if (::access(tool->c_str(), X_OK) != 0) return "falta " + *tool;
  }
  ProcessOptions options;
  options.timeLimit = std::chrono::seconds(10);
  options.out = StreamBound::keepLast(512);
  options.err = StreamBound::keepLast(512);
  const auto run = runProcess(
      tools.bubblewrap, {"--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "--", "/bin/true"}, options);
  if (!run) return "no se pudo iniciar " + tools.bubblewrap + ": " + run.error();
  if (run->end != ProcessRun::End::Exited || !run->status.success()) {
    // Trailing line ends go first, or the text after the last newline would be empty: "a\nb\n"
    // gives "b".
    std::string why = run->err;
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    if (const auto nl = why.rfind('\n'); nl != std::string::npos) why = why.substr(nl + 1);
    return tools.bubblewrap + " no puede crear el aislamiento" + (why.empty() ? "" : ": " + why);
  }
  return std::nullopt;
}

std::string unsandboxedNotice(const std::string& reason) {
  return "quorin-reader: aviso: la página se ejecuta sin el aislamiento de WebKit (" + reason + ")\n";
}

}  // namespace quorin
