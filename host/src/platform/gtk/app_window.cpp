#include "platform/gtk/app_window.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "app/json.h"
#include "app/launch_file.h"
#include "app/settings.h"
#include "contract.h"
#include "platform/gtk/dialogs.h"
#include "platform/gtk/file_chooser.h"
#include "platform/gtk/system_font.h"

namespace quorin {
extern const unsigned char kIconPng[];
extern const std::size_t kIconPng_size;
}  // namespace quorin

namespace quorin::gtk {
namespace {

// Closing the window tells the page it is going away, as a browser does when a page
// is unloaded, so that it writes its pending reading position.
constexpr char kPageHideScript[] = "window.dispatchEvent(new Event('pagehide'));";
// The view's link back to its AppWindow, for an answer of the page that arrives late:
// cleared when the AppWindow goes, so such an answer finds nothing.
constexpr char kOwnerKey[] = "quorin-app-window";

std::chrono::milliseconds monotonicNow() { return std::chrono::milliseconds(g_get_monotonic_time() / 1000); }

guint millis(std::chrono::milliseconds ms) { return static_cast<guint>(ms.count()); }

// Navigations stay on the page's own origin: the app's URLs, and the blank and srcdoc
// documents that inherit the origin of the page that made them.
bool isOwnOrigin(const char* uri) {
  return onAppOrigin(uri) || (uri && (std::strcmp(uri, "about:blank") == 0 || std::strcmp(uri, "about:srcdoc") == 0));
}

// The page's background in the theme it will take when none is stored: the dark
// one when GTK prefers a dark theme, as the page's colour-scheme query then says.
GdkRGBA pageBackground() {
  gboolean dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme,
               nullptr);
  if (theme && g_str_has_suffix(theme, "-dark")) dark = TRUE;
  g_free(theme);
  const std::uint32_t rgb = dark ? settings::kPageBackgroundDark : settings::kPageBackgroundLight;
  return GdkRGBA{((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1.0};
}

GdkPixbuf* loadIcon() {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  if (!gdk_pixbuf_loader_write(loader.get(), kIconPng, kIconPng_size, nullptr) ||
      !gdk_pixbuf_loader_close(loader.get(), nullptr))
    return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  return pixbuf ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr;
}

}  // namespace

AppWindow::AppWindow(const AssetTable& assets, const Bridge& bridge, const PageServices& services, LaunchFile* launch,
                     ChosenFiles* chosen)
    : scheme_(assets, launch),
      endpoint_(bridge, services),
      launch_(launch),
      chosen_(chosen),
      crashes_(monotonicNow),
      close_(monotonicNow) {}

Result<std::unique_ptr<AppWindow>> AppWindow::create(const WindowConfig& config, const AssetTable& assets,
                                                     const Bridge& bridge, const PageServices& services) {
  std::unique_ptr<AppWindow> self(new AppWindow(assets, bridge, services, config.launch, config.chosen));
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", config.dataDir.c_str(), "base-cache-directory", config.webCacheDir.c_str(), nullptr));
  self->context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  if (!self->context_) return Err{"no se pudo crear el contexto de la vista web"};
  WebKitWebContext* ctx = self->context_.get();
  // The web process parses every book: in the sandbox it sees no file of the user's.
  webkit_web_context_set_sandbox_enabled(ctx, config.sandbox && config.sandbox() ? TRUE : FALSE);
  // One local page and no browsing: the smallest caches suit it.
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  self->scheme_.registerOn(ctx);

  self->content_.reset(webkit_user_content_manager_new());
  if (auto installed = self->endpoint_.install(self->content_.get()); !installed) return Err{installed.error()};

  if (config.automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(&AppWindow::onAutomationStarted), self.get());
  }

  self->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager",
                                             self->content_.get(), "is-controlled-by-automation",
                                             config.automation ? TRUE : FALSE, nullptr));
  if (!self->view_) return Err{"no se pudo crear la vista web"};
  g_object_ref_sink(self->view_);
  // Until the page paints, the window shows the page's background, not a white view.
  const GdkRGBA background = pageBackground();
  webkit_web_view_set_background_color(self->view_, &background);
  self->endpoint_.setView(self->view_);
  // The page is plain HTML and CSS: software rendering draws it just as well and
  // saves the compositor's memory.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(self->view_),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The page's "📋 Pegar" button reads the clipboard through the editing command paste.
  webkit_settings_set_javascript_can_access_clipboard(webkit_web_view_get_settings(self->view_), TRUE);
  g_signal_connect(self->view_, "decide-policy", G_CALLBACK(&AppWindow::onDecidePolicy), self.get());
  g_signal_connect(self->view_, "web-process-terminated", G_CALLBACK(&AppWindow::onWebProcessTerminated), self.get());
  g_signal_connect(self->view_, "close", G_CALLBACK(&AppWindow::onViewClose), self.get());
  g_signal_connect(self->view_, "run-file-chooser", G_CALLBACK(&AppWindow::onRunFileChooser), self.get());
  // Runs before the view's own handler, which hands the dropped files to the page.
  g_signal_connect(self->view_, "drag-data-received", G_CALLBACK(&AppWindow::onDragDataReceived), self.get());
  // Before the load, so that the page's first style pass finds its interface face at
  // once. Made after the view, whose widgets have started GTK's font set-up.
  installSystemFont(self->content_.get());
  webkit_web_view_load_uri(self->view_, settings::kStartUrl);
  return self;
}

// Files dropped on the view are files the user chose, as surely as picked ones: their
// paths are noted from the drop's URI list, so that the host can remember them for
// the shelf and read a PDF where it lies. Each is checked first, without blocking: a
// device (/dev/zero), a FIFO or anything else that is not a regular file would have
// the page read without end or wait for a writer. The page is told of those, with
// the refusal to show in place of reading them, before the drop reaches it.
// WebKit gives the page no File for a drop from another program, only the URI list's
// type: the first file, when it may be read, is kept for the page to take on its drop
// (the bridge's `droppedFile`, a one-time URL as for the command line's file), and the
// report says so.
void AppWindow::onDragDataReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                                   gpointer self) {
  auto* window = static_cast<AppWindow*>(self);
  if (!data) return;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return;
  Json refusals = Json::array();
  std::optional<std::string> first;
  bool any = false;
  for (gchar** uri = uris; *uri; ++uri) {
    GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (!path) continue;
    const bool isFirst = !any;
    any = true;
    if (auto refusal = droppedFileRefusal(path.get())) {
      GCharPtr name(g_path_get_basename(path.get()));
      refusals.push_back(Json{{"name", name.get()}, {"error", *refusal}});
      continue;
    }
    if (window->chosen_) window->chosen_->add(path.get());
    if (isFirst) first = path.get();
  }
  g_strfreev(uris);
  const bool file = first.has_value();
  if (window->launch_) window->launch_->dragged(std::move(first));
  const Json report{{"refusals", refusals}, {"file", file && window->launch_}};
  const std::string script = std::string("window.dispatchEvent(new CustomEvent('") + contract::kDropRefusedEvent +
                             "', { detail: " + report.dump(-1, ' ', true, Json::error_handler_t::replace) + " }));";
  webkit_web_view_evaluate_javascript(window->view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void AppWindow::show(GtkApplication* app) {
  if (window_) return;
  window_ = gtk_application_window_new(app);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, settings::kProductName);
  gtk_window_set_default_size(window, settings::kWindowWidth, settings::kWindowHeight);
  gtk_window_set_role(window, settings::kWindowLabel);
  if (GdkPixbuf* icon = loadIcon()) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  // Files dropped on the view reach the page as drop events, and the page opens the
  // first one; a drop that the page leaves alone would navigate to the file, which the
  // navigation policy refuses.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&AppWindow::onDeleteEvent), this);
  g_object_set_data(G_OBJECT(view_), kOwnerKey, this);
  endpoint_.setWindow(window);
  gtk_widget_show_all(window_);
  gtk_window_present(window);
}

AppWindow::~AppWindow() {
  // Long commands end first, while the view still exists (an end by signal never
  // passed through the delete event, which otherwise has waited for them already).
  // The main loop has ended: waiting here blocks nothing, and the wait is bounded.
  endpoint_.stop();
  endpoint_.waitIdle(BackgroundRunner::kEndWait);
  cancelReload();
  if (flushTimer_) g_source_remove(flushTimer_);
  if (window_) g_signal_handlers_disconnect_by_data(window_, this);
  if (view_) {
    g_object_set_data(G_OBJECT(view_), kOwnerKey, nullptr);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
  }
  if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
}

gboolean AppWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (isOwnOrigin(uri)) webkit_policy_decision_use(decision);
    else webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// A crashed page is loaded again as the crash back-off decides.
void AppWindow::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  self->cancelReload();
  const CrashBackoff::Decision decision = self->crashes_.crashed();
  switch (decision.kind) {
    case CrashBackoff::Decision::Kind::Ignore:
      return;
    case CrashBackoff::Decision::Kind::Ask:
      showDialog(GTK_WINDOW(self->window_), DialogKind::Confirm,
                 "La página del lector se ha cerrado por un fallo tres veces en el último minuto.\n"
                 "¿Quieres volver a cargarla?",
                 [self](bool ok) {
                   if (self->crashes_.answered(ok)) self->reloadAfterCrash();
                 });
      return;
    case CrashBackoff::Decision::Kind::Reload:
      if (decision.delay.count() == 0) self->reloadAfterCrash();
      else self->reloadTimer_ = g_timeout_add(millis(decision.delay), &AppWindow::onReloadTimer, self);
      return;
  }
}

void AppWindow::cancelReload() {
  if (reloadTimer_) g_source_remove(reloadTimer_);
  reloadTimer_ = 0;
}

gboolean AppWindow::onReloadTimer(gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  self->reloadTimer_ = 0;
  self->reloadAfterCrash();
  return G_SOURCE_REMOVE;
}

void AppWindow::reloadAfterCrash() { webkit_web_view_load_uri(view_, settings::kStartUrl); }

gboolean AppWindow::onRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  runFileChooser(self->window_ ? GTK_WINDOW(self->window_) : nullptr, request, self->chosen_);
  return TRUE;
}

// The view asks to be closed (WebDriver's "close window"): close the window as its
// close button would.
void AppWindow::onViewClose(WebKitWebView*, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  if (self->window_) gtk_window_close(GTK_WINDOW(self->window_));
}

void AppWindow::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, settings::kProductName);
  webkit_application_info_set_version(info, settings::kVersionMajor, settings::kVersionMinor, settings::kVersionMicro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&AppWindow::onCreateAutomationView), data);
}

WebKitWebView* AppWindow::onCreateAutomationView(WebKitAutomationSession*, gpointer data) {
  return static_cast<AppWindow*>(data)->view_;
}

// The window disappears at once and any long command (a conversion, a PDF read) is
// told to stop; the window (and with it the view) is destroyed, which ends the
// application, as the close policy decides: once the page has flushed and the long
// commands have ended. The main loop runs on meanwhile.
gboolean AppWindow::onDeleteEvent(GtkWidget* window, GdkEvent*, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  if (!self->close_.requested()) return TRUE;
  gtk_widget_hide(window);
  self->endpoint_.stop([self] {
    if (self->close_.tasksEnded()) self->finishClose();
  });
  self->flushTimer_ = g_timeout_add(millis(self->close_.remaining()), &AppWindow::onFlushTimer, self);
  webkit_web_view_evaluate_javascript(self->view_, kPageHideScript, -1, nullptr, nullptr, nullptr,
                                      &AppWindow::onPageFlushed, nullptr);
  return TRUE;
}

void AppWindow::onPageFlushed(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
    g_object_unref(value);
  if (error) g_error_free(error);  // a page that failed to answer closes all the same
  auto* self = static_cast<AppWindow*>(g_object_get_data(view, kOwnerKey));
  if (self && self->close_.flushed()) self->finishClose();
}

gboolean AppWindow::onFlushTimer(gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  self->flushTimer_ = 0;
  if (self->close_.wake()) self->finishClose();
  else if (self->close_.waiting())
    self->flushTimer_ = g_timeout_add(millis(self->close_.remaining()) + 1, &AppWindow::onFlushTimer, self);
  return G_SOURCE_REMOVE;
}

void AppWindow::finishClose() {
  if (!window_) return;
  if (flushTimer_) {
    g_source_remove(flushTimer_);
    flushTimer_ = 0;
  }
  GtkWidget* window = window_;
  g_signal_handlers_disconnect_by_data(window, this);
  window_ = nullptr;
  endpoint_.setWindow(nullptr);
  gtk_widget_destroy(window);
}

}  // namespace quorin::gtk
