#pragma once
// JSON helpers: strict reading, two-space output and atomic saving of state files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vorn::core {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Writes bytes to a sibling temporary file, flushes it (fsync) and renames it over path,
// creating the parent folders. tmp_name, when given, is the temporary file's exact name in the
// same folder (e.g. "manifest.tmp.json"; a leftover of that name is overwritten); otherwise
// "<name>.<pid>.<n>.tmp", unique per call, so concurrent writers of one target never share a
// temporary file (writers in this process that share a given tmp_name take turns). On any
// failure the temporary file is removed, the target is untouched, and the error is the system
// text, "Is a directory (os error 21)". A tmp_name with a "/" is refused (EINVAL text).
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               std::string_view tmp_name = {});

// Two spaces of indentation, ": " after keys, "[]" and "{}" for empty values, UTF-8 as is
// (no \u escapes), no trailing newline. Invalid UTF-8 in a string becomes U+FFFD.
std::string dump_pretty(const json& value);
std::string dump_pretty(const ordered_json& value);

// Pretty JSON saved through write_file_atomic.
Result<void> save_json_atomic(const std::filesystem::path& path, const json& value,
                              std::string_view tmp_name = {});
Result<void> save_json_atomic(const std::filesystem::path& path, const ordered_json& value,
                              std::string_view tmp_name = {});

// Plain parse: the error text is nlohmann's description (e.what()); a repeated key keeps
// the last value.
Result<json> parse_json(std::string_view text);

// Strict parse for files that must not carry duplicate keys, in any object at any depth.
// Errors (line and column 1-based, the column counted in bytes):
//   "duplicate key \"x\" at line L column C"  (the position of the repeated key's quote)
//   "<nlohmann's description> at line L column C"  (the byte where parsing stopped), e.g.
//   "syntax error while parsing value - unexpected '}'; expected ... at line 3 column 1".
Result<json> parse_json_strict(std::string_view text);
Result<ordered_json> parse_ordered_json_strict(std::string_view text);

// The reader's description of a value of the wrong type, as argument and record errors show it:
// "invalid type: string \"x\", expected a boolean".
std::string json_kind(const json& value);
std::string json_type_error(const json& value, std::string_view expected);

// Field readers for documents from outside: a missing key or a value of another type reads as
// the fallback (or null), never throws.
std::string json_string(const json& obj, std::string_view key, std::string_view fallback = {});
std::optional<std::string> json_opt_string(const json& obj, std::string_view key);
std::int64_t json_int(const json& obj, std::string_view key, std::int64_t fallback = 0);
bool json_bool(const json& obj, std::string_view key, bool fallback = false);
const json* json_object(const json& obj, std::string_view key);  // null unless an object
const json* json_array(const json& obj, std::string_view key);   // null unless an array

// Whole file as bytes; the I/O error text on failure.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace vorn::core
