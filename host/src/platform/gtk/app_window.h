// The window `main`: a GTK window holding a WebKitGTK web view that shows the page
// from the embedded assets under app://reader/, with the bridge installed.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "app/assets.h"
#include "app/bridge.h"
#include "app/result.h"
#include "platform/gtk/background.h"
#include "platform/gtk/gobject_ptr.h"

namespace quorin::gtk {

struct WindowConfig {
  std::string dataDir;       // persistent web storage
  std::string webCacheDir;   // the web view's own caches
  bool automation = false;   // let WebKitWebDriver control the view
};

class AppWindow {
 public:
  // Creates the web view and starts loading index.html before any window exists, so
  // that WebKit's processes start while the application is still being set up.
  static Result<std::unique_ptr<AppWindow>> create(const WindowConfig& config, const AssetTable& assets,
                                                   const Bridge& bridge);
  // Puts the view in the application's window `main` and shows it (once).
  void show(GtkApplication* app);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

 private:
  AppWindow(const AssetTable& assets, const Bridge& bridge) : assets_(assets), bridge_(bridge) {}

  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
  static gboolean onBridgeMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* onCreateAutomationView(WebKitAutomationSession*, gpointer self);
  static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
  static void onPageFlushed(GObject* view, GAsyncResult* result, gpointer);
  static gboolean onFlushTimeout(gpointer self);
  void finishClose();

  bool showsOwnOrigin() const;

  const AssetTable assets_;  // a view of static data: copied
  const Bridge& bridge_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  GtkWidget* window_ = nullptr;  // owned by GTK (the application holds it until it closes)
  WebKitWebView* view_ = nullptr;  // one reference held here, another by the window once shown
  gint64 lastRestart_ = 0;         // monotonic time of the last reload after a crash
  BackgroundRunner background_;    // long commands; stopped (and waited for) when the window goes
  bool closing_ = false;           // the window is waiting for the page before it closes
  guint flushTimer_ = 0;           // bounds that wait
};

}  // namespace quorin::gtk
