// Native message and confirmation dialogs: modal to the window, never blocking the
// event loop; the answer arrives through a callback.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace quorin::gtk {

enum class DialogKind { Message, Confirm };

// `done` receives true when the user chose OK; false for Cancel, Escape, closing the
// dialog, or the window going away with the dialog still open. It is called once.
void showDialog(GtkWindow* parent, DialogKind kind, const std::string& text, std::function<void(bool)> done);

}  // namespace quorin::gtk
