/*
 * Serves the interface from embedded, brotli-compressed files. serve_ui_file drives the rest:
 * find_ui_file maps the request path to a table entry, brotli_decompress unpacks it, and the type,
 * caching and policy headers follow from the entry found, not from the path requested. An unknown
 * path outside /_app/ falls back to the root index.html.
 */
#include "launcher/app/ui_files.h"

#include <brotli/decode.h>

#include "core/percent.h"

namespace vorn {
namespace {

std::string_view strip_query(std::string_view path) {
  auto cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  return path;
}

const EmbeddedFile* exact(std::span<const EmbeddedFile> files, std::string_view path) {
  for (const auto& f : files)
    if (f.path == path) return &f;
  return nullptr;
}

}  // namespace

std::string content_security_policy(std::span<const std::string_view> script_hashes) {
  std::string policy(kContentSecurityPolicy);
  constexpr std::string_view kScriptSrc = "script-src 'self'";
  // The hashes go right after 'self', each preceded by a space, and are inserted as they stand, so
  // they must already be in policy syntax. If the policy lacks this exact text, it is returned
  // without them.
  auto at = policy.find(kScriptSrc);
  if (at == std::string::npos) return policy;
  std::string added;
  for (auto h : script_hashes) {
    added += ' ';
    added += h;
  }
  policy.insert(at + kScriptSrc.size(), added);
  return policy;
}

std::string ui_content_type(std::string_view path) {
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  std::string ext;
  // Only the last path segment counts, and a leading dot starts no extension: "/a.b/LOGO.PNG" is
  // image/png, while "/.txt" gets the generic type at the end.
  if (dot != std::string_view::npos && dot != 0)
    for (char c : name.substr(dot + 1)) ext += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (ext == "html" || ext == "htm") return "text/html; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "json") return "application/json";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "webp") return "image/webp";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  if (ext == "txt") return "text/plain; charset=utf-8";
  if (ext == "wasm") return "application/wasm";
  return "application/octet-stream";
}

const EmbeddedFile* find_ui_file(std::span<const EmbeddedFile> files,
                                 std::string_view request_path) {
  // The query is cut before decoding, so an encoded "%3F" remains part of the file name instead of
  // ending the path.
  std::string path = core::percent_decode(strip_query(request_path));
  if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
  if (path == "/") path = "/index.html";
  if (auto* f = exact(files, path)) return f;
  // Both "/help" and "/help/" try "/help/index.html" here.
  std::string dir = path;
  if (dir.ends_with('/')) dir.pop_back();
  if (auto* f = exact(files, dir + "/index.html")) return f;
  // A missing asset must stay missing: with the fallback below, a request for a script would be
  // answered with an HTML page.
  if (path.starts_with("/_app/")) return nullptr;
  return exact(files, "/index.html");
}

bool brotli_decompress(const unsigned char* data, std::size_t size, std::string& out) {
  out.clear();
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return false;
  std::size_t avail_in = size;
  const uint8_t* next_in = data;
  // This starting value only lets the loop run its first pass.
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  char buf[65536];
  // Each pass refills the whole buffer space. Input that ends too early yields NEEDS_MORE_INPUT,
  // which ends the loop and returns false, with the part already decoded left in out.
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t avail_out = sizeof buf;
    uint8_t* next_out = reinterpret_cast<uint8_t*>(buf);
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(buf, sizeof buf - avail_out);
  }
  BrotliDecoderDestroyInstance(st);
  return r == BROTLI_DECODER_RESULT_SUCCESS;
}

UiResponse serve_ui_file(const EmbeddedUi& ui, std::string_view request_path) {
  UiResponse res;
  const EmbeddedFile* f = find_ui_file(ui.files, request_path);
  // A failed decode can leave partial output in the body, hence the clear. The status keeps the
  // default of UiResponse and no headers are added.
  if (!f || !brotli_decompress(f->data, f->size, res.body)) {
    res.body.clear();
    res.content_type = "text/plain; charset=utf-8";
    return res;
  }
  res.status = 200;
  res.content_type = ui_content_type(f->path);
  res.headers.emplace_back("Content-Type", res.content_type);
  // The test uses the path of the entry found, so an index.html served as a fallback gets
  // "no-cache" whatever was requested.
  if (f->path.starts_with("/_app/immutable/"))
    res.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
  else
    res.headers.emplace_back("Cache-Control", "no-cache");
  if (res.content_type.starts_with("text/html"))
    res.headers.emplace_back("Content-Security-Policy", content_security_policy(ui.script_hashes));
  return res;
}

}  // namespace vorn
