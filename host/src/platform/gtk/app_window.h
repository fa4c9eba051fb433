// The window `main`: a GTK window holding a WebKitGTK web view that shows the page
// from the embedded assets under app://reader/, with the bridge installed.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <string>

#include "app/assets.h"
#include "app/bridge.h"
#include "app/chosen_files.h"
#include "app/result.h"
#include "platform/gtk/background.h"
#include "platform/gtk/gobject_ptr.h"

namespace quorin::gtk {

struct WindowConfig {
  std::string dataDir;            // persistent web storage
  std::string webCacheDir;        // the web view's own caches
  bool automation = false;        // let WebKitWebDriver control the view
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
            ChosenFiles* chosen)
      : assets_(assets), bridge_(bridge), services_(services), launch_(launch), chosen_(chosen) {}

  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
  static gboolean onBridgeMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void onViewClose(WebKitWebView*, gpointer self);
  static gboolean onRunFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer self);
  static void onFileChosen(GtkNativeDialog* dialog, gint response, gpointer choice);
  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* onCreateAutomationView(WebKitAutomationSession*, gpointer self);
  static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
  static void onPageFlushed(GObject* view, GAsyncResult* result, gpointer);
  static gboolean onFlushTimeout(gpointer self);
  void finishClose();

  bool showsOwnOrigin() const;
  void reloadAfterCrash();
  static gboolean onReloadTimer(gpointer self);

  const AssetTable assets_;  // a view of static data: copied
  const Bridge& bridge_;
  const PageServices& services_;
  LaunchFile* launch_;
  ChosenFiles* chosen_;
  std::string token_;   // this run's secret, known only to the top frame's bridge script
  std::string policy_;  // Content-Security-Policy of every response
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  GtkWidget* window_ = nullptr;    // owned by GTK (the application holds it until it closes)
  WebKitWebView* view_ = nullptr;  // one reference held here, another by the window once shown
  std::deque<gint64> crashes_;     // monotonic times of recent web process crashes
  guint reloadTimer_ = 0;          // pending reload after a crash
  bool askingToReload_ = false;    // the crash dialog is open
  bool closing_ = false;           // the window is waiting for the page before it closes
  guint flushTimer_ = 0;           // bounds that wait
  BackgroundRunner background_;    // long commands; stopped (and waited for) when the window goes
};

}  // namespace quorin::gtk
