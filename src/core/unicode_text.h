#pragma once
// Small UTF-8 text routines shared by the settings, the log and the storage modules.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::core {

// True for the characters of the Unicode White_Space property.
bool is_unicode_space(char32_t c);

// Trims Unicode white space at both ends (invalid bytes are never trimmed).
std::string_view trim_unicode(std::string_view text);
std::string trim_unicode_copy(std::string_view text);

bool is_valid_utf8(std::string_view text);
// Invalid sequences become U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The first n characters (Unicode scalar values) of valid UTF-8 text.
std::string_view utf8_prefix_chars(std::string_view text, std::size_t n);
std::size_t utf8_char_count(std::string_view text);
// At most max_bytes of the text, never ending inside a character's bytes.
std::string_view utf8_prefix_bytes(std::string_view text, std::size_t max_bytes);

// The first character replaced by its full Unicode upper-case mapping (ß gives SS).
std::string capitalize_first(std::string_view word);
// Full Unicode lower-case mapping.
std::string unicode_lower(std::string_view text);

// The lines of a text: a line feed ends a line and one carriage return before it is dropped;
// a final line feed gives no empty last line.
std::vector<std::string_view> text_lines(std::string_view text);

}  // namespace vorn::core
