#pragma once
// JSON helpers: strict reading, two-space output and atomic saving of state files.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vorn::core {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Writes bytes to a sibling temporary file, flushes it and renames it over path.
// tmp_name, when given, is the temporary file's name in the same folder (e.g. "manifest.tmp.json");
// otherwise "<name>.tmp".
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               std::string_view tmp_name = {});

// Two spaces of indentation, no trailing newline.
std::string dump_pretty(const json& value);
std::string dump_pretty(const ordered_json& value);

// Pretty JSON saved through write_file_atomic.
Result<void> save_json_atomic(const std::filesystem::path& path, const json& value,
                              std::string_view tmp_name = {});
Result<void> save_json_atomic(const std::filesystem::path& path, const ordered_json& value,
                              std::string_view tmp_name = {});

// Plain parse: the error text is nlohmann's description.
Result<json> parse_json(std::string_view text);

// Strict parse for files that must not carry duplicate keys: an error names the duplicate
// key, and syntax errors read "... at line L column C" (1-based).
Result<json> parse_json_strict(std::string_view text);
Result<ordered_json> parse_ordered_json_strict(std::string_view text);

// Whole file as bytes; the I/O error text on failure.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace vorn::core
