/*
 * Answers the page's requests on the app's own scheme. onRequest refuses other origins, then
 * offers the path to the launch file, if there is one, and only then looks among the embedded
 * assets. Assets are sent from memory with a Content-Security-Policy worked out once in the
 * constructor, while the launch file is streamed from its open descriptor. Each path through
 * onRequest finishes the request exactly once, with a response or an error.
 */
#include "platform/gtk/scheme_handler.h"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

#include <cstring>
#include <vector>

#include "app/content_policy.h"
#include "app/settings.h"
#include "platform/gtk/gobject_ptr.h"

namespace quorin::gtk {
namespace {

// The closing slash is part of the test: without it, a host whose name merely begins with the
// app's would match too.
const std::string kOriginPrefix = std::string(settings::kOrigin) + "/";

// The error remains ours after the call and is freed here.
void finishWithError(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Answers with the open file the launch file kept, of the size it announced; WebKit
// reads the stream without blocking the window.
void serveFile(WebKitURISchemeRequest* request, LaunchFile::Claimed file) {
  // release hands the descriptor to the stream, and TRUE makes the stream close it; nothing else
  // may close it afterwards.
  GObjectPtr<GInputStream> stream(g_unix_input_stream_new(file.fd.release(), TRUE));
  const auto size = static_cast<gint64>(file.size);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), "application/octet-stream");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "application/octet-stream");
  // The launch file is handed out once, so its bytes are not to be stored for reuse.
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The policy for the page in the table, with the hashes of its inline scripts.
std::string policyFor(const AssetTable& assets) {
  std::vector<std::string> hashes;
  ServedAsset index;
  // Without an index page the list of hashes stays empty, and the policy is built from that.
  if (serveAsset(assets, "/index.html", index)) {
    // A browser runs an inline script under such a policy only if its hash matches byte for byte.
    // Hashing the very bytes that will be served keeps the two in step when the page changes.
    for (const auto& script : inlineScripts(index.bytes)) {
      guint8 digest[32];
      gsize length = sizeof digest;
      GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
      g_checksum_update(sum, reinterpret_cast<const guchar*>(script.data()), static_cast<gssize>(script.size()));
      g_checksum_get_digest(sum, digest, &length);
      g_checksum_free(sum);
      // The 32 digest bytes become 44 base64 characters, put between single quotes as the policy's
      // syntax requires.
      GCharPtr encoded(g_base64_encode(digest, length));
      hashes.push_back(std::string("'sha256-") + encoded.get() + "'");
    }
  }
  return contentSecurityPolicy(hashes);
}

}  // namespace

// A null address, as from a view that has loaded nothing yet, is not on the origin.
bool onAppOrigin(const char* uri) { return uri && std::strncmp(uri, kOriginPrefix.c_str(), kOriginPrefix.size()) == 0; }

// The policy is computed from the table here and reused, so requests do no hashing.
SchemeHandler::SchemeHandler(const AssetTable& assets, LaunchFile* launch)
    : assets_(assets), launch_(launch), policy_(policyFor(assets)) {}

void SchemeHandler::registerOn(WebKitWebContext* context) {
  // Passes this object as bare user data with no destroy callback, so the context neither owns it
  // nor frees it.
  webkit_web_context_register_uri_scheme(context, settings::kScheme, &SchemeHandler::onRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, settings::kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, settings::kScheme);
}

void SchemeHandler::onRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<SchemeHandler*>(data);
  if (!onAppOrigin(webkit_uri_scheme_request_get_uri(request))) {
    finishWithError(request, G_IO_ERROR_PERMISSION_DENIED, "not the app's origin");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (self->launch_) {
    // A claim moves the open file out to us. An empty result means this path is not the launch
    // file's to answer, and the assets are tried next.
    if (auto file = self->launch_->claim(path ? path : "")) {
      serveFile(request, std::move(*file));
      return;
    }
  }
  ServedAsset served;
  if (!serveAsset(self->assets_, path ? path : "", served)) {
    finishWithError(request, G_IO_ERROR_FAILED, "embedded asset unavailable");
    return;
  }
  const std::string type(served.contentType);
  const gsize size = served.bytes.size();
  // The stream may be read after this function has returned, so it gets a copy of the bytes. The
  // GBytes owns that copy, and the stream's reference keeps it once ours is dropped below.
  GBytes* bytes = g_bytes_new_take(g_memdup2(served.bytes.data(), size), size);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Setting custom headers replaces the default ones, so the content type is repeated here.
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", self->policy_.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace quorin::gtk
