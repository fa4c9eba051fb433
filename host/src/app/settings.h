// Compiled-in settings of the host: it reads no configuration file and no arguments.
#pragma once

#include <cstdint>

namespace quorin::settings {

inline constexpr const char* kProductName = "Quorin Reader";
inline constexpr unsigned kVersionMajor = 1;  // version 1.0.0
inline constexpr unsigned kVersionMinor = 0;
inline constexpr unsigned kVersionMicro = 0;
inline constexpr const char* kIdentifier = "com.quorin.reader";

// The single window at start-up.
inline constexpr const char* kWindowLabel = "main";
inline constexpr int kWindowWidth = 1100;  // logical pixels, content area
inline constexpr int kWindowHeight = 700;
// The page's background in its dark and light themes (0xRRGGBB, the page's --bg),
// shown by the view until the page's first paint.
inline constexpr std::uint32_t kPageBackgroundDark = 0x0b0f14;
inline constexpr std::uint32_t kPageBackgroundLight = 0xf7f9fc;
// The page's custom property that names its interface face where the engine does not
// resolve `system-ui` (the page's font lists start with it).
inline constexpr const char* kSystemFontProperty = "--system-font";

// The page's origin: assets are served under this scheme and host, and nothing else.
inline constexpr const char* kScheme = "app";
inline constexpr const char* kOrigin = "app://reader";
inline constexpr const char* kStartUrl = "app://reader/index.html";

// Name of the script message handler that carries the bridge's requests.
inline constexpr const char* kBridgeHandler = "quorin";

// Environment variable that lets WebKitWebDriver control the web view (tests only).
inline constexpr const char* kAutomationVariable = "QUORIN_READER_AUTOMATION";
// With automation on, the converter's time limit in milliseconds (tests only).
inline constexpr const char* kConversionLimitVariable = "QUORIN_READER_CONVERT_LIMIT_MS";
// With automation on, the bubblewrap that the sandbox check runs (tests only: one that
// cannot run shows the host going on without the sandbox).
inline constexpr const char* kSandboxCheckVariable = "QUORIN_READER_BWRAP";

}  // namespace quorin::settings
