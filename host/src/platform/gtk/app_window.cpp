#include "platform/gtk/app_window.h"

#include <libsoup/soup.h>

#include <cstring>

#include "app/settings.h"
#include "platform/gtk/dialogs.h"

namespace quorin {
extern const unsigned char kBridgeScript[];
extern const std::size_t kBridgeScript_size;
extern const unsigned char kIconPng[];
extern const std::size_t kIconPng_size;
}  // namespace quorin

namespace quorin::gtk {
namespace {

const std::string kOriginPrefix = std::string(settings::kOrigin) + "/";

// Closing the window tells the page it is going away, as a browser does when a page
// is unloaded, so that it writes its pending reading position; a page that has not
// answered within this limit does not keep the window open.
constexpr char kPageHideScript[] = "window.dispatchEvent(new Event('pagehide'));";
constexpr guint kFlushLimitMs = 1500;
// The view's link back to its AppWindow, for an answer of the page that arrives late:
// cleared when the AppWindow goes, so such an answer finds nothing.
constexpr char kOwnerKey[] = "quorin-app-window";

bool startsWith(const char* s, const std::string& prefix) { return s && std::strncmp(s, prefix.c_str(), prefix.size()) == 0; }

// Navigations stay on the page's own origin: the app's URLs, and the blank and srcdoc
// documents that inherit the origin of the page that made them.
bool isOwnOrigin(const char* uri) {
  return startsWith(uri, kOriginPrefix) || (uri && (std::strcmp(uri, "about:blank") == 0 || std::strcmp(uri, "about:srcdoc") == 0));
}

GdkPixbuf* loadIcon() {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  if (!gdk_pixbuf_loader_write(loader.get(), kIconPng, kIconPng_size, nullptr) ||
      !gdk_pixbuf_loader_close(loader.get(), nullptr))
    return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  return pixbuf ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr;
}

// Keeps a pending bridge reply until the dialog behind it is answered.
struct PendingReply {
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

void replyValue(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& json) {
  GObjectPtr<JSCValue> value(jsc_value_new_string(context, json.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

}  // namespace

Result<std::unique_ptr<AppWindow>> AppWindow::create(const WindowConfig& config, const AssetTable& assets,
                                                     const Bridge& bridge) {
  std::unique_ptr<AppWindow> self(new AppWindow(assets, bridge));

  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", config.dataDir.c_str(), "base-cache-directory", config.webCacheDir.c_str(), nullptr));
  self->context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  if (!self->context_) return Err{"no se pudo crear el contexto de la vista web"};
  WebKitWebContext* ctx = self->context_.get();
  // One local page and no browsing: the smallest caches suit it.
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  webkit_web_context_register_uri_scheme(ctx, settings::kScheme, &AppWindow::onSchemeRequest, self.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(security, settings::kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, settings::kScheme);

  self->content_.reset(webkit_user_content_manager_new());
  WebKitUserContentManager* content = self->content_.get();
  const std::string script(reinterpret_cast<const char*>(kBridgeScript), kBridgeScript_size);
  WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user);
  webkit_user_script_unref(user);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, settings::kBridgeHandler, nullptr))
    return Err{"no se pudo registrar el puente de la página"};
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + settings::kBridgeHandler).c_str(),
                   G_CALLBACK(&AppWindow::onBridgeMessage), self.get());

  if (config.automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(&AppWindow::onAutomationStarted), self.get());
  }

  self->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", content,
                                             "is-controlled-by-automation", config.automation ? TRUE : FALSE, nullptr));
  if (!self->view_) return Err{"no se pudo crear la vista web"};
  g_object_ref_sink(self->view_);
  // The page is plain HTML and CSS: software rendering draws it just as well and
  // saves the compositor's memory.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(self->view_),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(self->view_, "decide-policy", G_CALLBACK(&AppWindow::onDecidePolicy), self.get());
  g_signal_connect(self->view_, "web-process-terminated", G_CALLBACK(&AppWindow::onWebProcessTerminated), self.get());
  webkit_web_view_load_uri(self->view_, settings::kStartUrl);
  return self;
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
  // Files dropped on the window are not handed to the page.
  gtk_drag_dest_unset(GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&AppWindow::onDeleteEvent), this);
  g_object_set_data(G_OBJECT(view_), kOwnerKey, this);
  gtk_widget_show_all(window_);
  gtk_window_present(window);
}

AppWindow::~AppWindow() {
  if (flushTimer_) g_source_remove(flushTimer_);
  if (window_) g_signal_handlers_disconnect_by_data(window_, this);
  if (view_) {
    g_object_set_data(G_OBJECT(view_), kOwnerKey, nullptr);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
  }
  if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
  if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
}

bool AppWindow::showsOwnOrigin() const { return startsWith(webkit_web_view_get_uri(view_), kOriginPrefix); }

// Serves the embedded table and nothing else; only the app's own host is answered.
void AppWindow::onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  if (!startsWith(webkit_uri_scheme_request_get_uri(request), kOriginPrefix)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not the app's origin");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  ServedAsset served;
  if (!serveAsset(self->assets_, path ? path : "", served)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "embedded asset unavailable");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const std::string type(served.contentType);
  const gsize size = served.bytes.size();
  GBytes* bytes = g_bytes_new_take(g_memdup2(served.bytes.data(), size), size);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// One bridge request: a JSON text from the page, answered now or later: a dialog when
// the user has answered it, a long command when its worker thread ends. Only the
// app's own page is served.
gboolean AppWindow::onBridgeMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  if (!self->showsOwnOrigin()) {
    webkit_script_message_reply_return_error_message(reply, "bridge refused: not the app's origin");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "invalid bridge request");
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(value));
  Routed routed = self->bridge_.handle(text.get());
  JSCContext* context = jsc_value_get_context(value);
  if (const auto* answer = std::get_if<Answer>(&routed)) {
    if (answer->ok) replyValue(reply, context, answer->value);
    else webkit_script_message_reply_return_error_message(reply, answer->value.c_str());
    return TRUE;
  }
  auto pending = std::make_shared<PendingReply>(reply, context);
  if (auto* work = std::get_if<BackgroundRequest>(&routed)) {
    // Reports reach the page as a "quorin-progress" event whose detail is the report.
    std::shared_ptr<WebKitWebView> view(WEBKIT_WEB_VIEW(g_object_ref(self->view_)), g_object_unref);
    self->background_.start(
        std::move(*work),
        [pending](const Answer& answer) {
          if (answer.ok) replyValue(pending->reply, pending->context, answer.value);
          else webkit_script_message_reply_return_error_message(pending->reply, answer.value.c_str());
        },
        [view](const Json& detail) {
          const std::string script =
              "window.dispatchEvent(new CustomEvent('quorin-progress', { detail: " + detail.dump() + " }));";
          webkit_web_view_evaluate_javascript(view.get(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                              nullptr);
        });
    return TRUE;
  }
  const auto& dialog = std::get<DialogRequest>(routed);
  showDialog(GTK_WINDOW(self->window_),
             dialog.kind == DialogRequest::Kind::Message ? DialogKind::Message : DialogKind::Confirm, dialog.text,
             [pending, confirm = dialog.kind == DialogRequest::Kind::Confirm](bool ok) {
               replyValue(pending->reply, pending->context, confirm ? (ok ? "true" : "false") : "null");
             });
  return TRUE;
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

// A crashed page would leave the window blank: load the page again (the reader's
// position is in its storage), but not in a loop if it keeps crashing at once.
void AppWindow::onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const gint64 now = g_get_monotonic_time();
  if (self->lastRestart_ != 0 && now - self->lastRestart_ < 10 * G_USEC_PER_SEC) return;
  self->lastRestart_ = now;
  webkit_web_view_load_uri(view, settings::kStartUrl);
}

void AppWindow::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, settings::kProductName);
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&AppWindow::onCreateAutomationView), data);
}

// The window disappears at once; it is destroyed (which ends the application) once
// the page has written what it holds, or after the time limit.
gboolean AppWindow::onDeleteEvent(GtkWidget* window, GdkEvent*, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  if (self->closing_) return TRUE;
  self->closing_ = true;
  gtk_widget_hide(window);
  self->flushTimer_ = g_timeout_add(kFlushLimitMs, &AppWindow::onFlushTimeout, self);
  webkit_web_view_evaluate_javascript(self->view_, kPageHideScript, -1, nullptr, nullptr, nullptr,
                                      &AppWindow::onPageFlushed, nullptr);
  return TRUE;
}

void AppWindow::onPageFlushed(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
    g_object_unref(value);
  if (error) g_error_free(error);  // a page that failed to answer closes all the same
  if (auto* self = static_cast<AppWindow*>(g_object_get_data(view, kOwnerKey))) self->finishClose();
}

gboolean AppWindow::onFlushTimeout(gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  self->flushTimer_ = 0;
  self->finishClose();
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
  gtk_widget_destroy(window);
}

WebKitWebView* AppWindow::onCreateAutomationView(WebKitAutomationSession*, gpointer data) {
  return static_cast<AppWindow*>(data)->view_;
}

}  // namespace quorin::gtk
