/*
 * Carries slices of files between the page and the host as base64 text inside script messages. The
 * entry function at the end picks reading or writing from the message's "bytes" field; the helper
 * it picks checks the other fields, calls the page services and replies. Base64 is converted by
 * the page's own JavaScript engine through Uint8Array, so bytes pass through a typed array in both
 * directions. Each path replies once, with a value or, through `refuse`, with an error text.
 */
#include "platform/gtk/bridge_bytes.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "platform/gtk/gobject_ptr.h"

namespace quorin::gtk {
namespace {

// The largest whole number a JavaScript number holds exactly: 2^53.
constexpr double kMaxExact = 9007199254740992.0;
constexpr char kMalformed[] = "bridge: malformed file bytes message";

// A property the object lacks comes back as JavaScript undefined, which the callers' type checks
// then turn down.
GObjectPtr<JSCValue> property(JSCValue* object, const char* name) {
  return GObjectPtr<JSCValue>(jsc_value_object_get_property(object, name));
}

std::optional<std::string> stringProperty(JSCValue* object, const char* name) {
  const auto value = property(object, name);
  // Checked first because the conversion below would accept other types too: the number 5 would
  // become "5".
  if (!jsc_value_is_string(value.get())) return std::nullopt;
  const GCharPtr text(jsc_value_to_string(value.get()));
  return std::string(text.get());
}

// A whole number from `min` to `max`, or nothing.
std::optional<std::uint64_t> countProperty(JSCValue* object, const char* name, double min, double max) {
  const auto value = property(object, name);
  if (!jsc_value_is_number(value.get())) return std::nullopt;
  const double d = jsc_value_to_double(value.get());
  // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
  // With a range of 0 to 10, 3 passes, while 3.5 (floor 3), -1 and 11 give nothing. The cast below
  // relies on this check.
  if (!(d >= min && d <= max) || std::floor(d) != d) return std::nullopt;
  return static_cast<std::uint64_t>(d);
}

// `method` of `target` called with `arg` (or none); a JavaScript exception becomes
// the failure's text.
Result<GObjectPtr<JSCValue>> invoke(JSCContext* context, JSCValue* target, const char* method, JSCValue* arg) {
  // An exception left by earlier work would otherwise be taken for a failure of this call.
  jsc_context_clear_exception(context);
  GObjectPtr<JSCValue> out(arg ? jsc_value_object_invoke_method(target, method, JSC_TYPE_VALUE, arg, G_TYPE_NONE)
                               : jsc_value_object_invoke_method(target, method, G_TYPE_NONE));
  if (JSCException* exception = jsc_context_get_exception(context)) {
    const char* message = jsc_exception_get_message(exception);
    // The message belongs to the exception, so it is copied before the context lets go of it.
    std::string text = std::string("bridge: ") + (message ? message : method);
    jsc_context_clear_exception(context);
    return Err{std::move(text)};
  }
  return out;
}

void refuse(WebKitScriptMessageReply* reply, const std::string& text) {
  webkit_script_message_reply_return_error_message(reply, text.c_str());
}

void answerWrite(const PageServices& services, JSCContext* context, JSCValue* message,
                 WebKitScriptMessageReply* reply) {
  const auto path = stringProperty(message, "path");
  const auto offset = countProperty(message, "offset", 0, kMaxExact);
  const auto data = property(message, "data");
  if (!path || !offset || !jsc_value_is_string(data.get())) return refuse(reply, kMalformed);
  const GObjectPtr<JSCValue> decoder(jsc_context_get_value(context, "Uint8Array"));
  const auto bytes = invoke(context, decoder.get(), "fromBase64", data.get());
  if (!bytes) return refuse(reply, bytes.error());
  if (!jsc_value_is_typed_array(bytes->get())) return refuse(reply, kMalformed);
  gsize size = 0;
  // `start` points into the array's own memory, so `bytes` has to outlive the write. "AQID"
  // decodes to the bytes 1, 2, 3 and gives a size of 3.
  const auto* start = static_cast<const char*>(jsc_value_typed_array_get_data(bytes->get(), &size));
  if (size > kMaxSlice) return refuse(reply, kMalformed);
  const auto written = services.writeSlice(*path, *offset, start, size);
  if (!written) return refuse(reply, written.error());
  const GObjectPtr<JSCValue> done(jsc_value_new_null(context));
  webkit_script_message_reply_return_value(reply, done.get());
}

void answerRead(const PageServices& services, JSCContext* context, JSCValue* message, WebKitScriptMessageReply* reply) {
  const auto path = stringProperty(message, "path");
  const auto offset = countProperty(message, "offset", 0, kMaxExact);
  // The minimum of 1 makes a request for zero bytes malformed.
  const auto length = countProperty(message, "length", 1, static_cast<double>(kMaxSlice));
  if (!path || !offset || !length) return refuse(reply, kMalformed);
  const auto slice = services.readSlice(*path, *offset, static_cast<std::size_t>(*length));
  if (!slice) return refuse(reply, slice.error());
  const GObjectPtr<JSCValue> bytes(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, slice->bytes.size()));
  // An empty array may have no data pointer, and memcpy must not be given null even for zero
  // bytes.
  if (!slice->bytes.empty()) {
    std::memcpy(jsc_value_typed_array_get_data(bytes.get(), nullptr), slice->bytes.data(), slice->bytes.size());
  }
  const auto text = invoke(context, bytes.get(), "toBase64", nullptr);
  if (!text) return refuse(reply, text.error());
  const GObjectPtr<JSCValue> answer(jsc_value_new_object(context, nullptr, nullptr));
  const GObjectPtr<JSCValue> size(jsc_value_new_number(context, static_cast<double>(slice->fileSize)));
  jsc_value_object_set_property(answer.get(), "size", size.get());
  jsc_value_object_set_property(answer.get(), "data", text->get());
  webkit_script_message_reply_return_value(reply, answer.get());
}

}  // namespace

void answerBytesMessage(const PageServices& services, JSCValue* message, WebKitScriptMessageReply* reply) {
  JSCContext* context = jsc_value_get_context(message);
  const auto action = stringProperty(message, "bytes");
  // A missing or non-string field is an empty optional, which equals neither word and ends in the
  // refusal.
  if (action == "write") return answerWrite(services, context, message, reply);
  if (action == "read") return answerRead(services, context, message, reply);
  refuse(reply, kMalformed);
}

}  // namespace quorin::gtk
