// The page's end of the bridge in the window: installs the bridge script with this
// run's secret in the top frame, takes each bridge message, refuses any that does not
// carry the secret or does not come from the app's own page, and routes the rest:
// file bytes, answers given at once, dialogs answered when the user has answered, and
// long commands run off the main thread, whose reports reach the page as events.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>

#include "app/bridge.h"
#include "app/result.h"
#include "platform/gtk/background.h"
#include "platform/gtk/gobject_ptr.h"

namespace quorin::gtk {

class BridgeEndpoint {
 public:
  BridgeEndpoint(const Bridge& bridge, const PageServices& services) : bridge_(bridge), services_(services) {}
  ~BridgeEndpoint();
  BridgeEndpoint(const BridgeEndpoint&) = delete;
  BridgeEndpoint& operator=(const BridgeEndpoint&) = delete;

  // Makes this run's secret, adds the bridge script to `content` and takes its
  // messages. Once only, before the page loads.
  Status install(WebKitUserContentManager* content);
  // The view whose page is served, and the window that dialogs belong to (null until
  // shown and after closing).
  void setView(WebKitWebView* view) { view_ = view; }
  void setWindow(GtkWindow* window) { window_ = window; }
  // Stops the long commands under way (and any started later); `whenIdle` runs on the
  // main loop once they have ended.
  void stop(std::function<void()> whenIdle = nullptr) { background_.stop(std::move(whenIdle)); }
  // Waits for them on this thread, at most `limit` (at the end of the program).
  bool waitIdle(std::chrono::milliseconds limit) { return background_.waitIdle(limit); }

 private:
  static gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);
  bool trusted(JSCValue* value) const;

  const Bridge& bridge_;
  const PageServices& services_;
  std::string token_;  // this run's secret, known only to the top frame's bridge script
  GObjectPtr<WebKitUserContentManager> content_;
  WebKitWebView* view_ = nullptr;
  GtkWindow* window_ = nullptr;
  BackgroundRunner background_;  // long commands; stopped (and waited for) when the window goes
};

}  // namespace quorin::gtk
