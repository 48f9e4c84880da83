/*
 * Checks, trims, cuts, repairs and case-maps UTF-8 text. Most of it steps through the bytes with
 * decode(), which returns 0 for a malformed sequence, and the callers settle what that means:
 * trimming stops, validation fails, repair puts in a replacement, and counting moves on by one
 * byte. Case mapping is left to GLib, on bytes that were decoded or repaired first. The returned
 * views point into the caller's text, which must outlive them.
 */
#include "core/unicode_text.h"

#include <glib.h>

namespace vorn::core {
namespace {

// Decodes one character at text[i]; 0 bytes consumed means an invalid sequence.
std::size_t decode(std::string_view text, std::size_t i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len;
  char32_t c;
  char32_t min;
  // The lead byte gives the length and the top bits, and min is the smallest value that needs that
  // length. For E2 82 AC, c goes from 0x2 to 0x82 to 0x20AC.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Refuses overlong forms such as C0 80, values past the Unicode range and surrogates.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  out = c;
  return len;
}

// Start of the last character that ends at `end`, or npos when the bytes there are invalid.
std::size_t last_char_start(std::string_view text, std::size_t end) {
  // Steps back over at most four bytes to find a lead byte; end must be above 0. The decoded
  // length has to reach exactly to end, or a stray continuation byte would pass as part of the
  // character before it.
  std::size_t start = end;
  for (int k = 0; k < 4 && start > 0; ++k) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  char32_t c;
  if (decode(text, start, c) == end - start) return start;
  return std::string_view::npos;
}

}  // namespace

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t c;
    std::size_t n = decode(text, begin, c);
    if (n == 0 || !is_unicode_space(c)) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = last_char_start(text, end);
    if (start == std::string_view::npos || start < begin) break;
    char32_t c;
    decode(text, start, c);
    if (!is_unicode_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string trim_unicode_copy(std::string_view text) {
  return std::string(trim_unicode(text));
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    std::size_t n = decode(text, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c;
    std::size_t n = decode(bytes, i, c);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so each bad byte gets its own replacement: E2 82 41 gives two of
      // them and then "A".
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string_view utf8_prefix_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; count < n && i < text.size(); ++count) {
    char32_t c;
    std::size_t len = decode(text, i, c);
    // An invalid byte counts as one character, the same as in utf8_char_count, so both agree on
    // broken text too.
    i += len == 0 ? 1 : len;
  }
  return text.substr(0, i);
}

std::string_view utf8_prefix_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte left out, and it exists because the text is longer than the limit.
  // For 61 C3 A9 and a limit of 2 it is A9, so the cut moves back to 1.
  std::size_t end = max_bytes;
  // Back over continuation bytes to the lead byte of the character that would be cut.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  return text.substr(0, end);
}

std::size_t utf8_char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    char32_t c;
    std::size_t len = decode(text, i, c);
    i += len == 0 ? 1 : len;
  }
  return count;
}

std::string capitalize_first(std::string_view word) {
  if (word.empty()) return {};
  char32_t c;
  std::size_t n = decode(word, 0, c);
  // A word that starts with an invalid byte comes back unchanged, since GLib expects valid UTF-8.
  if (n == 0) return std::string(word);
  gchar* upper = g_utf8_strup(word.data(), static_cast<gssize>(n));
  std::string out(upper);
  g_free(upper);
  out.append(word.substr(n));
  return out;
}

std::string unicode_lower(std::string_view text) {
  // g_utf8_strdown needs valid input, so broken bytes are replaced before the mapping.
  std::string valid = utf8_lossy(text);
  gchar* lower = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
  std::string out(lower);
  g_free(lower);
  return out;
}

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // After a final line feed pos equals text.size() and the loop ends. "a\r\n\nb" gives "a", an
    // empty line and "b".
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace vorn::core
