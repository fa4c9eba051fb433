// How a dialog shows a text of any length: a short head as its message and, for a
// long text, the rest in a scrolled details area, so that no text makes a dialog
// taller or wider than the window.
#pragma once

#include <string>

namespace quorin {

struct DialogText {
  std::string head;     // the dialog's message
  std::string details;  // shown scrolled below it; empty for a short text
};

DialogText splitDialogText(const std::string& text);

}  // namespace quorin
