#pragma once
// JSON helpers: strict reading, two-space output and atomic saving of state files (the file
// helpers themselves, read_file and write_file_atomic, come with fs_util).
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs_util.h"
#include "core/result.h"

namespace vorn::core {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Two spaces of indentation, ": " after keys, "[]" and "{}" for empty values, UTF-8 as is
// (no \u escapes), no trailing newline. Invalid UTF-8 in a string becomes U+FFFD.
std::string dump_pretty(const json& value);
std::string dump_pretty(const ordered_json& value);

// Pretty JSON saved through write_file_atomic.
Result<void> save_json_atomic(const std::filesystem::path& path, const json& value,
                              std::string_view tmp_name = {});
Result<void> save_json_atomic(const std::filesystem::path& path, const ordered_json& value,
                              std::string_view tmp_name = {});

// Every parse goes through here: no document, file or argument nests deeper than this. Deeper
// text is refused with json_too_deep_text(), so the recursive code further on (a copy, a dump,
// a comparison) never runs out of stack on a hostile value.
inline constexpr std::size_t kMaxJsonDepth = 512;
std::string json_too_deep_text();

// Plain parse: the error text is nlohmann's description (e.what()); a repeated key keeps
// the last value.
Result<json> parse_json(std::string_view text);
Result<ordered_json> parse_ordered_json(std::string_view text);
// The same for readers that only ask is_discarded(): a discarded value when the text does not
// parse (as nlohmann's parse(text, nullptr, false) answers).
json parse_json_or_discarded(std::string_view text);
ordered_json parse_ordered_json_or_discarded(std::string_view text);

// Strict parse for files that must not carry duplicate keys, in any object at any depth.
// Errors (line and column 1-based, the column counted in bytes):
//   "duplicate key \"x\" at line L column C"  (the position of the repeated key's quote)
//   "<nlohmann's description> at line L column C"  (the byte where parsing stopped), e.g.
//   "syntax error while parsing value - unexpected '}'; expected ... at line 3 column 1".
Result<json> parse_json_strict(std::string_view text);
Result<ordered_json> parse_ordered_json_strict(std::string_view text);
// The strict form's errors (where the text breaks), but a repeated key keeps the last value, as
// the plain form does: for documents whose writers may repeat a key.
Result<json> parse_json_positioned(std::string_view text);

// A value built elsewhere (not parsed here) nests no deeper than limit; walked without
// recursion, so it is safe to ask before copying or dumping the value.
bool json_depth_within(const json& value, std::size_t limit = kMaxJsonDepth);
bool json_depth_within(const ordered_json& value, std::size_t limit = kMaxJsonDepth);

// The reader's description of a value of the wrong type, as argument and record errors show it:
// "invalid type: string \"x\", expected a boolean".
std::string json_kind(const json& value);
std::string json_type_error(const json& value, std::string_view expected);

// Field readers for documents from outside: a missing key or a value of another type reads as
// the fallback (or null), never throws.
const json* json_member(const json& obj, std::string_view key);  // null when absent or no object
std::string json_string(const json& obj, std::string_view key, std::string_view fallback = {});
std::optional<std::string> json_opt_string(const json& obj, std::string_view key);
std::int64_t json_int(const json& obj, std::string_view key, std::int64_t fallback = 0);
// A non-negative integer (written without fraction or exponent) as unsigned 64 bits; none for
// a negative number, 12.0, 1e3 or any other value.
std::optional<std::uint64_t> json_opt_u64(const json& obj, std::string_view key);
bool json_bool(const json& obj, std::string_view key, bool fallback = false);
const json* json_object(const json& obj, std::string_view key);  // null unless an object
const json* json_array(const json& obj, std::string_view key);   // null unless an array
// The strings of an array in order (empty ones included, other items skipped); anything but an
// array gives none. The second form reads obj[key].
std::vector<std::string> json_string_list(const json& value);
std::vector<std::string> json_string_list(const json& obj, std::string_view key);

// A present value as itself, an absent one as null, for the optional fields of an answer.
template <class T>
ordered_json nullable_json(const std::optional<T>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

}  // namespace vorn::core
