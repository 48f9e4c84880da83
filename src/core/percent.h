#pragma once
// Percent-encoding for URL parts and form bodies, over libcurl's escaping.
#include <optional>
#include <string>
#include <string_view>

namespace vorn::core {

// Every byte but A-Z a-z 0-9 - . _ ~ as "%XX" (upper-case hex): safe in a path segment, a query
// value or a form value alike.
std::string percent_encode(std::string_view text);

// "%XX" escapes turned back into bytes; a '%' not followed by two hex digits stays as written.
std::string percent_decode(std::string_view text);

// As percent_decode, but a malformed escape makes the whole text unreadable.
std::optional<std::string> percent_decode_strict(std::string_view text);

}  // namespace vorn::core
