#pragma once
// Base64 (RFC 4648): the standard alphabet with "=" padding, and the URL-safe one without.
#include <optional>
#include <string>
#include <string_view>

namespace vorn::core {

std::string base64_encode(std::string_view bytes);
// "-" and "_" in place of "+" and "/", no padding (PKCE verifiers, OAuth state).
std::string base64url_encode(std::string_view bytes);
// Strict: only the standard alphabet, canonical "=" padding (a length that is a multiple of 4)
// and zero trailing bits; anything else gives nothing.
std::optional<std::string> base64_decode_strict(std::string_view text);

}  // namespace vorn::core
