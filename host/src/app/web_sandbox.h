// Whether the web view's processes can run in WebKit's bubblewrap sandbox here. WebKit
// starts the web process through bubblewrap (and its D-Bus traffic through
// xdg-dbus-proxy) at the paths it was built with; where either is missing, or the
// system does not let bubblewrap make its namespaces (a container without them, say),
// the web process could not start at all. So the host first runs bubblewrap once
// with the namespaces WebKit asks for, and turns the sandbox on only if that works.
#pragma once

#include <optional>
#include <string>

namespace quorin {

struct SandboxTools {
  std::string bubblewrap = "/usr/bin/bwrap";
  std::string dbusProxy = "/usr/bin/xdg-dbus-proxy";
};

// Nullopt when the sandbox can be used; otherwise why not, in Spanish.
std::optional<std::string> sandboxUnavailable(const SandboxTools& tools = {});

// The one line the host prints on standard error when it goes on without the sandbox.
std::string unsandboxedNotice(const std::string& reason);

}  // namespace quorin
