/*
 * Sets up the page's side of the bridge and answers its messages. install puts a fresh random
 * token and the progress event's name into the embedded script, injects that script and connects
 * onMessage. Each message then passes through trusted and goes one of four ways: file bytes, an
 * immediate answer, a background command or a dialog. The last two finish after onMessage has
 * returned, so they share a PendingReply that keeps the reply and its context alive. The view must
 * be set before messages arrive, since without one they are refused.
 */
#include "platform/gtk/bridge_endpoint.h"

#include <sys/random.h>

#include "app/settings.h"
#include "contract.h"
#include "platform/gtk/bridge_bytes.h"
#include "platform/gtk/dialogs.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/scheme_handler.h"

namespace quorin {
extern const unsigned char kBridgeScript[];
extern const std::size_t kBridgeScript_size;
}  // namespace quorin

namespace quorin::gtk {
namespace {

// Keeps a pending bridge reply until the dialog or command behind it is answered.
struct PendingReply {
  // Takes its own reference on both objects, because the caller's are only good for the length of
  // the signal handler. The destructor gives back exactly these two, which is why copying is
  // deleted: a copy would release them twice.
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

// The JSON travels as one JavaScript string and is not parsed here, so the page gets the text
// true, not a boolean.
void replyValue(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& json) {
  GObjectPtr<JSCValue> value(jsc_value_new_string(context, json.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

// For a failed answer, value holds the error text instead of JSON, and the page's promise is
// rejected with it.
void replyAnswer(WebKitScriptMessageReply* reply, JSCContext* context, const Answer& answer) {
  if (answer.ok) replyValue(reply, context, answer.value);
  else webkit_script_message_reply_return_error_message(reply, answer.value.c_str());
}

// 128 random bits from the kernel, in hexadecimal.
std::string randomToken() {
  unsigned char bytes[16];
  // A short or failed read gives an empty string, which install turns into an error, so no script
  // goes in with a weak or missing token.
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // Each byte gives two digits, high half first: 0xAF becomes "af". The 16 bytes make 32
  // characters, none of which needs escaping inside the script.
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace

Status BridgeEndpoint::install(WebKitUserContentManager* content) {
  token_ = randomToken();
  if (token_.empty()) return Err{"no se pudo generar el secreto del puente"};
  std::string script(reinterpret_cast<const char*>(kBridgeScript), kBridgeScript_size);
  const std::string placeholder = "@BRIDGE_TOKEN@";
  const auto at = script.find(placeholder);
  if (at == std::string::npos) return Err{"el guion del puente no tiene sitio para su secreto"};
  // This shifts everything behind it: 32 characters replace the 14 of the placeholder, so the text
  // grows by 18. The event placeholder is therefore searched for only afterwards. Only the first
  // occurrence of each placeholder is filled in.
  script.replace(at, placeholder.size(), token_);
  const std::string eventPlaceholder = "@PROGRESS_EVENT@";
  const auto eventAt = script.find(eventPlaceholder);
  if (eventAt == std::string::npos) return Err{"el guion del puente no tiene sitio para su evento de progreso"};
  script.replace(eventAt, eventPlaceholder.size(), contract::kProgressEvent);
  // Injection at document start makes the bridge ready before the page's own scripts run.
  WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user);
  webkit_user_script_unref(user);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, settings::kBridgeHandler,
                                                                              nullptr))
    return Err{"no se pudo registrar el puente de la página"};
  // The signal's detail, the part after "::", limits onMessage to messages posted to this handler
  // name.
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + settings::kBridgeHandler).c_str(),
                   G_CALLBACK(&BridgeEndpoint::onMessage), this);
  // Kept only once everything has succeeded. The destructor uses it to disconnect the signal,
  // whose user data is this object.
  content_.reset(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content)));
  return success();
}

BridgeEndpoint::~BridgeEndpoint() {
  // stop comes first, as waitIdle only waits for commands to end. The wait is bounded by kEndWait,
  // and the signal is then disconnected so that no later message reaches a destroyed object.
  background_.stop();
  background_.waitIdle(BackgroundRunner::kEndWait);
  if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
}

// Only the top frame of the app's own page is served: the handler exists in every
// frame, but only the top frame's bridge script knows this run's secret.
bool BridgeEndpoint::trusted(JSCValue* value) const {
  // Checks run from cheap to costly, and the token is read only from an object. A missing property
  // comes back as a JavaScript undefined, which the string test below turns down.
  if (!view_ || !onAppOrigin(webkit_web_view_get_uri(view_)) || !jsc_value_is_object(value)) return false;
  GObjectPtr<JSCValue> token(jsc_value_object_get_property(value, "token"));
  if (!jsc_value_is_string(token.get())) return false;
  GCharPtr text(jsc_value_to_string(token.get()));
  return token_ == text.get();
}

// One bridge request, {token, request: JSON text} from the page, answered now or
// later: a dialog when the user has answered it, a long command when its worker
// thread ends. File bytes come as {token, bytes: "read" | "write", ...} instead.
gboolean BridgeEndpoint::onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer data) {
  auto* self = static_cast<BridgeEndpoint*>(data);
  if (!self->trusted(value)) {
    webkit_script_message_reply_return_error_message(reply, "bridge refused: not the app's top frame");
    return TRUE;
  }
  // Tested before "request", so a message carrying both counts as a bytes message. It skips the
  // Bridge object, and answerBytesMessage must give the reply itself.
  if (GObjectPtr<JSCValue> bytes(jsc_value_object_get_property(value, "bytes")); jsc_value_is_string(bytes.get())) {
    answerBytesMessage(self->services_, value, reply);
    return TRUE;
  }
  GObjectPtr<JSCValue> request(jsc_value_object_get_property(value, "request"));
  if (!jsc_value_is_string(request.get())) {
    webkit_script_message_reply_return_error_message(reply, "invalid bridge request");
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(request.get()));
  Routed routed = self->bridge_.handle(text.get());
  JSCContext* context = jsc_value_get_context(value);
  if (const auto* answer = std::get_if<Answer>(&routed)) {
    replyAnswer(reply, context, *answer);
    return TRUE;
  }
  // From here the answer comes later. Returning TRUE tells WebKit that the message is handled, and
  // the callbacks' shared copies hold the reply until the last one goes.
  auto pending = std::make_shared<PendingReply>(reply, context);
  if (auto* work = std::get_if<BackgroundRequest>(&routed)) {
    // Reports reach the page as the contract's progress event, whose detail is the report.
    std::shared_ptr<WebKitWebView> view(WEBKIT_WEB_VIEW(g_object_ref(self->view_)), g_object_unref);
    // The runner gets the request by move, one callback for the final answer and one for progress
    // reports. The second holds its own reference to the view, so a late report still finds a live
    // object.
    self->background_.start(
        std::move(*work), [pending](const Answer& answer) { replyAnswer(pending->reply, pending->context, answer); },
        [view](const Json& detail) {
          // The dump is compact and pure ASCII, so it can stand in the script as a JavaScript
          // expression. Invalid UTF-8 is replaced instead of making dump throw.
          const std::string script = std::string("window.dispatchEvent(new CustomEvent('") + contract::kProgressEvent +
                                     "', { detail: " + detail.dump(-1, ' ', true, Json::error_handler_t::replace) +
                                     " }));";
          webkit_web_view_evaluate_javascript(view.get(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                              nullptr);
        });
    return TRUE;
  }
  // The only alternative left in the variant, as Answer and BackgroundRequest have returned above.
  const auto& dialog = std::get<DialogRequest>(routed);
  showDialog(self->window_, dialog.kind == DialogRequest::Kind::Message ? DialogKind::Message : DialogKind::Confirm,
             dialog.text, [pending, confirm = dialog.kind == DialogRequest::Kind::Confirm](bool ok) {
               // A confirmation answers "true" or "false", and closing it counts as "false". A
               // plain message answers "null" however it was closed.
               replyValue(pending->reply, pending->context, confirm ? (ok ? "true" : "false") : "null");
             });
  return TRUE;
}

}  // namespace quorin::gtk
