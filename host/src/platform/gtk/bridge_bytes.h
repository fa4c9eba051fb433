// File bytes across the bridge's message channel. WebKitGTK carries strings and
// plain objects between the page and the host, but no typed arrays, and it reads a
// custom-scheme answer 8 KB at a time, one message each; so a file moves as slices
// of a few megabytes, each one base64 text made and taken apart by JavaScriptCore's
// own Uint8Array.fromBase64 and toBase64 on both sides. No slice is larger than
// kMaxSlice, so neither side holds more than a few slices at once.
//
// Messages (besides the run's secret, checked by the caller):
//   {bytes: "write", path, offset, data}  -> null; offset 0 creates or empties the file
//   {bytes: "read", path, offset, length} -> {size, data}: the file's size and up to
//                                            `length` bytes from `offset`
// A refusal is the reply's error message: the file services' texts, or a short
// English text for a malformed message (a fault of the page, not of the user).
#pragma once

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cstddef>

#include "app/services.h"

namespace quorin::gtk {

inline constexpr std::size_t kMaxSlice = std::size_t{16} << 20;

// Answers one bytes message `message` (an object whose "bytes" is "read" or "write").
void answerBytesMessage(const PageServices& services, JSCValue* message, WebKitScriptMessageReply* reply);

}  // namespace quorin::gtk
