// The app:// scheme: serves the embedded page assets, each with the page's
// Content-Security-Policy, and the file named on the command line once, under the
// address the page was given for it. Only the app's own host is answered.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "app/assets.h"
#include "app/launch_file.h"

namespace quorin::gtk {

class SchemeHandler {
 public:
  // `launch` (optional) is the file named on the command line.
  SchemeHandler(const AssetTable& assets, LaunchFile* launch);
  SchemeHandler(const SchemeHandler&) = delete;
  SchemeHandler& operator=(const SchemeHandler&) = delete;

  // Registers the scheme on `context` as secure and CORS-enabled; this object must
  // outlive the context's use of it.
  void registerOn(WebKitWebContext* context);

 private:
  static void onRequest(WebKitURISchemeRequest* request, gpointer self);

  const AssetTable assets_;  // a view of static data: copied
  LaunchFile* launch_;
  std::string policy_;  // Content-Security-Policy of every response
};

// True for addresses on the app's origin (app://reader/...).
bool onAppOrigin(const char* uri);

}  // namespace quorin::gtk
