// The face that `system-ui` means on this desktop, handed to the page before its
// first style pass: WebKitGTK does not resolve `system-ui` itself, so without it
// every text style of the page would look up each family of the page's list in
// turn (each missing one a costly font lookup) before one that is installed.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace quorin::gtk {

// The installed family that GTK's interface font (the `gtk-font-name` setting)
// resolves to; empty when fontconfig finds none.
std::string interfaceFontFamily();

// Adds the style sheet that names that family as the page's system face.
void installSystemFont(WebKitUserContentManager* content);

}  // namespace quorin::gtk
