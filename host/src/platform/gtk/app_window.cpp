#include "platform/gtk/app_window.h"

#include <libsoup/soup.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/content_policy.h"
#include "app/settings.h"
#include "platform/gtk/bridge_bytes.h"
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

bool startsWith(const char* s, const std::string& prefix) {
  return s && std::strncmp(s, prefix.c_str(), prefix.size()) == 0;
}

// Navigations stay on the page's own origin: the app's URLs, and the blank and srcdoc
// documents that inherit the origin of the page that made them.
bool isOwnOrigin(const char* uri) {
  return startsWith(uri, kOriginPrefix) ||
         (uri && (std::strcmp(uri, "about:blank") == 0 || std::strcmp(uri, "about:srcdoc") == 0));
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

// Answers with a file from disk; WebKit reads the stream without blocking the window.
void serveFile(WebKitURISchemeRequest* request, const std::string& path) {
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GError* error = nullptr;
  GObjectPtr<GFileInputStream> stream(g_file_read(file.get(), nullptr, &error));
  GObjectPtr<GFileInfo> info(
      stream ? g_file_input_stream_query_info(stream.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, &error) : nullptr);
  if (!info) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gint64 size = g_file_info_get_size(info.get());
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(G_INPUT_STREAM(stream.get()), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), "application/octet-stream");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "application/octet-stream");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// 128 random bits from the kernel, in hexadecimal.
std::string randomToken() {
  unsigned char bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// The policy for the page in the table, with the hashes of its inline scripts.
std::string policyFor(const AssetTable& assets) {
  std::vector<std::string> hashes;
  ServedAsset index;
  if (serveAsset(assets, "/index.html", index)) {
    for (const auto& script : inlineScripts(index.bytes)) {
      guint8 digest[32];
      gsize length = sizeof digest;
      GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
      g_checksum_update(sum, reinterpret_cast<const guchar*>(script.data()), static_cast<gssize>(script.size()));
      g_checksum_get_digest(sum, digest, &length);
      g_checksum_free(sum);
      GCharPtr encoded(g_base64_encode(digest, length));
      hashes.push_back(std::string("'sha256-") + encoded.get() + "'");
    }
  }
  return contentSecurityPolicy(hashes);
}

}  // namespace

Result<std::unique_ptr<AppWindow>> AppWindow::create(const WindowConfig& config, const AssetTable& assets,
                                                     const Bridge& bridge, const PageServices& services) {
  std::unique_ptr<AppWindow> self(new AppWindow(assets, bridge, services, config.launch, config.chosen));
  self->token_ = randomToken();
  if (self->token_.empty()) return Err{"no se pudo generar el secreto del puente"};
  self->policy_ = policyFor(assets);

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
  std::string script(reinterpret_cast<const char*>(kBridgeScript), kBridgeScript_size);
  const std::string placeholder = "@BRIDGE_TOKEN@";
  const auto at = script.find(placeholder);
  if (at == std::string::npos) return Err{"el guion del puente no tiene sitio para su secreto"};
  script.replace(at, placeholder.size(), self->token_);
  WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user);
  webkit_user_script_unref(user);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, settings::kBridgeHandler,
                                                                              nullptr))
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
  g_signal_connect(self->view_, "close", G_CALLBACK(&AppWindow::onViewClose), self.get());
  g_signal_connect(self->view_, "run-file-chooser", G_CALLBACK(&AppWindow::onRunFileChooser), self.get());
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
  // Files dropped on the view reach the page as drop events, and the page opens the
  // first one; a drop that the page leaves alone would navigate to the file, which the
  // navigation policy refuses.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&AppWindow::onDeleteEvent), this);
  g_object_set_data(G_OBJECT(view_), kOwnerKey, this);
  gtk_widget_show_all(window_);
  gtk_window_present(window);
}

AppWindow::~AppWindow() {
  // Long commands end first, while the view still exists (an end by signal never
  // passed through the delete event, which otherwise has stopped them already).
  background_.stop();
  if (reloadTimer_) g_source_remove(reloadTimer_);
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
  if (self->launch_) {
    if (const auto file = self->launch_->claim(path ? path : "")) {
      serveFile(request, *file);
      return;
    }
  }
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
  soup_message_headers_append(headers, "Content-Security-Policy", self->policy_.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// One bridge request, {token, request: JSON text} from the page, answered now or
// later: a dialog when the user has answered it, a long command when its worker
// thread ends. File bytes come as {token, bytes: "read" | "write", ...} instead.
// Only the top frame of the app's own page is served: the handler exists in every
// frame, but only the top frame's bridge script knows this run's secret.
gboolean AppWindow::onBridgeMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  bool trusted = false;
  GObjectPtr<JSCValue> request;
  if (self->showsOwnOrigin() && jsc_value_is_object(value)) {
    GObjectPtr<JSCValue> token(jsc_value_object_get_property(value, "token"));
    if (jsc_value_is_string(token.get())) {
      GCharPtr text(jsc_value_to_string(token.get()));
      trusted = self->token_ == text.get();
    }
    request.reset(jsc_value_object_get_property(value, "request"));
  }
  if (!trusted) {
    webkit_script_message_reply_return_error_message(reply, "bridge refused: not the app's top frame");
    return TRUE;
  }
  if (GObjectPtr<JSCValue> bytes(jsc_value_object_get_property(value, "bytes")); jsc_value_is_string(bytes.get())) {
    answerBytesMessage(self->services_, value, reply);
    return TRUE;
  }
  if (!jsc_value_is_string(request.get())) {
    webkit_script_message_reply_return_error_message(reply, "invalid bridge request");
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(request.get()));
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
          const std::string script = "window.dispatchEvent(new CustomEvent('quorin-progress', { detail: " +
                                     detail.dump(-1, ' ', true, Json::error_handler_t::replace) + " }));";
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

// A crashed page would leave the window blank: load it again (the reader's position
// is in its storage), each time a little later while crashes keep coming: at once,
// then after 1 s, 5 s and 30 s, counted over the last five minutes. A third crash
// within one minute stops the automatic reloads and asks the user instead.
void AppWindow::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const gint64 now = g_get_monotonic_time();
  auto& crashes = self->crashes_;
  crashes.push_back(now);
  while (!crashes.empty() && now - crashes.front() > gint64{300} * G_USEC_PER_SEC) crashes.pop_front();
  size_t lastMinute = 0;
  for (gint64 t : crashes) lastMinute += now - t <= gint64{60} * G_USEC_PER_SEC;

  if (self->reloadTimer_) g_source_remove(self->reloadTimer_);
  self->reloadTimer_ = 0;
  if (lastMinute >= 3) {
    if (self->askingToReload_) return;
    self->askingToReload_ = true;
    showDialog(GTK_WINDOW(self->window_), DialogKind::Confirm,
               "La página del lector se ha cerrado por un fallo tres veces en el último minuto.\n"
               "¿Quieres volver a cargarla?",
               [self](bool ok) {
                 self->askingToReload_ = false;
                 if (!ok) return;
                 self->crashes_.clear();
                 self->reloadAfterCrash();
               });
    return;
  }
  static const guint kDelaysMs[] = {0, 1000, 5000, 30000};
  const guint delay = kDelaysMs[std::min<size_t>(crashes.size(), 4) - 1];
  if (delay == 0) self->reloadAfterCrash();
  else self->reloadTimer_ = g_timeout_add(delay, &AppWindow::onReloadTimer, self);
}

// A file choice under way: the page's request and the view that made it (through
// which the window is found again when the user answers, if it still exists).
struct FileChoice {
  GObjectPtr<WebKitFileChooserRequest> request;
  GObjectPtr<WebKitWebView> view;
};

// The page's file input opens the host's own file dialog instead of WebKit's, so that
// the host knows which files the user picked: it may then read a PDF where it lies
// instead of having the page hand its bytes over.
gboolean AppWindow::onRunFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new("Abrir documento", self->window_ ? GTK_WINDOW(self->window_) : nullptr,
                                  GTK_FILE_CHOOSER_ACTION_OPEN, "_Abrir", "_Cancelar");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, webkit_file_chooser_request_get_select_multiple(request));
  GtkFileFilter* documents = gtk_file_filter_new();
  gtk_file_filter_set_name(documents, "Documentos (PDF, EPUB, TXT, MOBI, AZW3)");
  for (const char* pattern :
       {"*.[Pp][Dd][Ff]", "*.[Ee][Pp][Uu][Bb]", "*.[Tt][Xx][Tt]", "*.[Mm][Oo][Bb][Ii]", "*.[Aa][Zz][Ww]3"}) {
    gtk_file_filter_add_pattern(documents, pattern);
  }
  gtk_file_chooser_add_filter(chooser, documents);
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "Todos los archivos");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(chooser, all);
  auto choice = std::make_unique<FileChoice>(
      FileChoice{GObjectPtr<WebKitFileChooserRequest>(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request))),
                 GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(view)))});
  g_signal_connect(dialog, "response", G_CALLBACK(&AppWindow::onFileChosen), choice.release());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;
}

void AppWindow::onFileChosen(GtkNativeDialog* dialog, gint response, gpointer data) {
  const std::unique_ptr<FileChoice> choice(static_cast<FileChoice*>(data));
  auto* self = static_cast<AppWindow*>(g_object_get_data(G_OBJECT(choice->view.get()), kOwnerKey));
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    std::vector<const char*> paths;
    for (GSList* l = files; l; l = l->next) {
      paths.push_back(static_cast<const char*>(l->data));
      if (self && self->chosen_) self->chosen_->add(paths.back());
    }
    paths.push_back(nullptr);
    webkit_file_chooser_request_select_files(choice->request.get(), paths.data());
    g_slist_free_full(files, g_free);
  } else {
    webkit_file_chooser_request_cancel(choice->request.get());
  }
  g_object_unref(dialog);
}

// The view asks to be closed (WebDriver's "close window"): close the window as its
// close button would.
void AppWindow::onViewClose(WebKitWebView*, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  if (self->window_) gtk_window_close(GTK_WINDOW(self->window_));
}

gboolean AppWindow::onReloadTimer(gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  self->reloadTimer_ = 0;
  self->reloadAfterCrash();
  return G_SOURCE_REMOVE;
}

void AppWindow::reloadAfterCrash() { webkit_web_view_load_uri(view_, settings::kStartUrl); }

void AppWindow::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, settings::kProductName);
  webkit_application_info_set_version(info, settings::kVersionMajor, settings::kVersionMinor, settings::kVersionMicro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&AppWindow::onCreateAutomationView), data);
}

// The window disappears at once and any long command (a conversion, a PDF read) is
// stopped and waited for here, while the view still exists: whatever watches the view
// (a test driver) may end the whole process as soon as it goes, and a killed host
// would leave the converter's own children and its files behind. The window is then
// destroyed (which ends the application) once the page has written what it holds, or
// after the time limit.
gboolean AppWindow::onDeleteEvent(GtkWidget* window, GdkEvent*, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  if (self->closing_) return TRUE;
  self->closing_ = true;
  gtk_widget_hide(window);
  self->background_.stop();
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
