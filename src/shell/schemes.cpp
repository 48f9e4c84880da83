// The application's own origin, answered from the embedded files, and the local image scheme.
#include <libsoup/soup.h>

#include "launcher/app/local_image.h"
#include "launcher/app/ui_files.h"
#include "shell/shell.h"

namespace vorn::shell {
namespace {

// The URI's path as sent (still percent-encoded), without query and fragment.
std::string encoded_path(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The ENCODED flag keeps percent escapes as they were sent, so decoding is left to the code that
  // serves the path. A URI that does not parse counts as the root.
  GUri* parsed =
      g_uri_parse(uri, static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr);
  if (!parsed) return "/";
  std::string path = g_uri_get_path(parsed);
  g_uri_unref(parsed);
  return path.empty() ? "/" : path;
}

// Finishes the request with a body held in memory. The string moves to the heap and belongs to the
// GBytes, whose free function deletes it with the last reference, so WebKit can go on reading the
// stream after this function has returned.
void respond(WebKitURISchemeRequest* request, int status, const std::string& content_type,
             std::string body, const std::vector<std::pair<std::string, std::string>>& headers) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  if (!content_type.empty())
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The type was already set on the response above; appending it here as well would send it twice.
  for (const auto& [k, v] : headers)
    if (g_ascii_strcasecmp(k.c_str(), "Content-Type") != 0)
      soup_message_headers_append(h, k.c_str(), v.c_str());
  // The response takes ownership of the headers, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response, h);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The embedded file table is built on the first request and reused by the later ones.
void on_app_request(WebKitURISchemeRequest* request, gpointer) {
  static const EmbeddedUi ui = embedded_ui();
  UiResponse r = serve_ui_file(ui, encoded_path(request));
  respond(request, r.status, r.content_type, std::move(r.body), r.headers);
}

// A Content-Type among the headers wins over the content_type field, since respond leaves that
// header out of what it copies.
void on_image_request(WebKitURISchemeRequest* request, gpointer) {
  LocalImageResponse r = serve_local_image(encoded_path(request));
  std::string type = r.content_type;
  for (const auto& [k, v] : r.headers)
    if (g_ascii_strcasecmp(k.c_str(), "Content-Type") == 0) type = v;
  respond(request, r.status, type, std::move(r.body), r.headers);
}

}  // namespace

// Has to run before the first load, because the page's own address is answered by on_app_request.
// Marking both schemes secure and CORS-enabled lets a secure page load from them and make
// cross-origin requests to them.
void Shell::register_schemes(WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_app_request, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  webkit_web_context_register_uri_scheme(context, "vorn-img", on_image_request, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, "vorn-img");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "vorn-img");
}

}  // namespace vorn::shell
