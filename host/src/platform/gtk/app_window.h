// The window `main`: a GTK window holding a WebKitGTK web view that shows the page
// from the embedded assets under app://reader/, with the bridge installed. The window
// connects the view's signals to the parts that answer them: the scheme handler, the
// bridge endpoint, the file chooser, and the crash and close policies.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "app/assets.h"
#include "app/bridge.h"
#include "app/chosen_files.h"
#include "app/close_flush.h"
#include "app/crash_backoff.h"
#include "app/result.h"
#include "platform/gtk/bridge_endpoint.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/scheme_handler.h"

namespace quorin::gtk {

struct WindowConfig {
  std::string dataDir;      // persistent web storage
  std::string webCacheDir;  // the web view's own caches
  bool automation = false;  // let WebKitWebDriver control the view
  // Asked once, just before the web process can start: whether it runs in WebKit's
  // bubblewrap sandbox. Unset: it does not.
  std::function<bool()> sandbox;
  LaunchFile* launch = nullptr;   // the file named on the command line, served once
  ChosenFiles* chosen = nullptr;  // where the files picked in the file dialog are noted
};

class AppWindow {
 public:
  // Creates the web view and starts loading index.html before any window exists, so
  // that WebKit's processes start while the application is still being set up.
  static Result<std::unique_ptr<AppWindow>> create(const WindowConfig& config, const AssetTable& assets,
                                                   const Bridge& bridge, const PageServices& services);
  // Puts the view in the application's window `main` and shows it (once).
  void show(GtkApplication* app);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

 private:
  AppWindow(const AssetTable& assets, const Bridge& bridge, const PageServices& services, LaunchFile* launch,
            ChosenFiles* chosen);

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void onViewClose(WebKitWebView*, gpointer self);
  static void onDragDataReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                                 gpointer self);
  static gboolean onRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self);
  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* onCreateAutomationView(WebKitAutomationSession*, gpointer self);
  static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
  static void onPageFlushed(GObject* view, GAsyncResult* result, gpointer);
  static gboolean onFlushTimer(gpointer self);
  static gboolean onReloadTimer(gpointer self);
  void finishClose();
  void reloadAfterCrash();
  void cancelReload();

  SchemeHandler scheme_;
  BridgeEndpoint endpoint_;
  LaunchFile* launch_;
  ChosenFiles* chosen_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  GtkWidget* window_ = nullptr;    // owned by GTK (the application holds it until it closes)
  WebKitWebView* view_ = nullptr;  // one reference held here, another by the window once shown
  CrashBackoff crashes_;
  guint reloadTimer_ = 0;  // pending reload after a crash
  CloseFlush close_;
  guint flushTimer_ = 0;  // bounds the wait for the page when closing
};

}  // namespace quorin::gtk
