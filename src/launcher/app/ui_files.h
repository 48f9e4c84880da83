#pragma once
// The embedded interface: the build's files, Brotli-compressed and compiled into the program,
// and how the application's own origin answers from them.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {

struct EmbeddedFile {
  std::string_view path;                // "/index.html", "/_app/version.json", ...
  const unsigned char* data = nullptr;  // Brotli
  std::size_t size = 0;
};

struct EmbeddedUi {
  std::span<const EmbeddedFile> files;
  // "'sha256-…'" of every script file and of the entry page's inline start-up script.
  std::span<const std::string_view> script_hashes;
};

// The table the build generated (linked into the desktop program only).
EmbeddedUi embedded_ui();

// The policy every page of the application's origin is served with. Scripts come only from the
// application itself (no string evaluation, no inline code but the hashed start-up script), and
// the page talks to nothing but its own origin: the launcher is reached through the shell's
// script bridge, never over the network.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self' asset:; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src "
    "'self' asset: https: data: vorn-img: http://vorn-img.localhost; font-src 'self' asset: data:; "
    "connect-src 'self'; media-src 'self' asset:; object-src 'none'; base-uri 'self'; "
    "form-action 'self';";

// The policy with the script hashes added to script-src.
std::string content_security_policy(std::span<const std::string_view> script_hashes);

// "text/html; charset=utf-8", "text/javascript", ... by the path's extension.
std::string ui_content_type(std::string_view path);

// The entry for a request path (query and fragment ignored): the exact path, "/" as
// "/index.html", then path + "/index.html", then the entry page. Missing build assets under
// "/_app/" get no entry page, so a lost script fails as a 404 rather than as HTML.
const EmbeddedFile* find_ui_file(std::span<const EmbeddedFile> files,
                                 std::string_view request_path);

struct UiResponse {
  int status = 404;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The whole answer of the application's origin for one request path.
UiResponse serve_ui_file(const EmbeddedUi& ui, std::string_view request_path);

// Brotli-decompressed bytes; false when the stored data is broken.
bool brotli_decompress(const unsigned char* data, std::size_t size, std::string& out);

}  // namespace vorn
