/*
 * Converts bytes to Base64 through OpenSSL and decodes it with a hand-written loop that refuses
 * any text not in canonical form. The URL-safe form is the standard encoding with its padding cut
 * and two characters swapped.
 */
#include "core/base64.h"

#include <openssl/evp.h>

namespace vorn::core {

std::string base64_encode(std::string_view bytes) {
  // Every started group of 3 bytes takes 4 characters: 4 bytes give 8. EVP_EncodeBlock also writes
  // a closing NUL, which falls on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string base64url_encode(std::string_view bytes) {
  std::string out = base64_encode(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::optional<std::string> base64_decode_strict(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Empty text passes and decodes to an empty string, not to nullopt.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding may fill only the last two places of the final group.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[k] = value(c);
      if (v[k] < 0) return std::nullopt;
    }
    // "QQ==" has values 16 and 16, giving 0x410000; with pad 2 only the top byte, "A", is kept.
    const unsigned triple = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    // Bits that padding hides must be zero, so every text has one canonical form.
    if (pad == 2 && (v[1] & 0xf) != 0) return std::nullopt;
    // "QUI=" decodes to "AB", but "QUJ=" sets a hidden bit and is refused.
    if (pad == 1 && (v[2] & 0x3) != 0) return std::nullopt;
    out.push_back(static_cast<char>((triple >> 16) & 0xff));
    if (pad < 2) out.push_back(static_cast<char>((triple >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(triple & 0xff));
  }
  return out;
}

}  // namespace vorn::core
