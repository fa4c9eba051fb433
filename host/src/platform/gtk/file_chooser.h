// The page's file input opens the host's own file dialog instead of WebKit's, so that
// the host knows which files the user picked: it may then read a PDF where it lies
// instead of having the page hand its bytes over.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/chosen_files.h"

namespace quorin::gtk {

// Shows the dialog for `request`, modal to `parent` (may be null), and answers the
// request when the user has; each picked file is noted in `chosen` (may be null),
// which must outlive the dialog.
void runFileChooser(GtkWindow* parent, WebKitFileChooserRequest* request, ChosenFiles* chosen);

}  // namespace quorin::gtk
