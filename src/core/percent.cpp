#include "core/percent.h"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <new>

#include "core/text.h"

namespace vorn::core {
namespace {

// libcurl caps one call's input well below INT_MAX; escaping works byte by byte, so pieces
// joined give the same text as one call would.
constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::string_view piece = text.substr(0, kPiece);
    char* escaped = curl_easy_escape(nullptr, piece.data(), static_cast<int>(piece.size()));
    if (!escaped) throw std::bad_alloc();
    out += escaped;
    curl_free(escaped);
    text.remove_prefix(piece.size());
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    // A piece never ends inside an escape, so each one decodes as it would in the whole.
    std::size_t size = std::min(text.size(), kPiece);
    if (size < text.size()) {
      const std::size_t cut = text.rfind('%', size - 1);
      if (cut != std::string_view::npos && cut + 2 >= size && cut > 0) size = cut;
    }
    const std::string_view piece = text.substr(0, size);
    int length = 0;
    char* decoded =
        curl_easy_unescape(nullptr, piece.data(), static_cast<int>(piece.size()), &length);
    if (!decoded) throw std::bad_alloc();
    out.append(decoded, static_cast<std::size_t>(length));
    curl_free(decoded);
    text.remove_prefix(size);
  }
  return out;
}

std::optional<std::string> percent_decode_strict(std::string_view text) {
  for (std::size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 3)) {
    if (i + 2 >= text.size() || hex_digit_value(text[i + 1]) < 0 ||
        hex_digit_value(text[i + 2]) < 0)
      return std::nullopt;
  }
  return percent_decode(text);
}

}  // namespace vorn::core
