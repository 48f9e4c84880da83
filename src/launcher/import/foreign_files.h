#pragma once
// Reading another launcher's files without trusting them: only regular files are opened (a
// pipe or device named like a settings file never blocks a scan), none is read past a size no
// real one comes near, and nothing is ever written.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vorn {

// The most of one settings or description file a source reads: far above any real one, so a
// huge (or sparse) file named like one is passed over instead of filling memory.
inline constexpr std::uint64_t kMaxForeignDocumentBytes = std::uint64_t{32} << 20;

// At most the first max_bytes of a regular file (links followed); nothing when it is not a
// regular file or can't be read.
std::optional<std::string> read_foreign_prefix(const std::filesystem::path& path,
                                               std::size_t max_bytes);
// The whole file only when it is at most max_bytes long.
std::optional<std::string> read_foreign_file_capped(const std::filesystem::path& path,
                                                    std::uint64_t max_bytes);
// UTF-8 text of at most kMaxForeignDocumentBytes; nothing when the file is larger or the bytes
// are not valid UTF-8.
std::optional<std::string> read_foreign_text(const std::filesystem::path& path);
// Any number of leading byte order marks dropped, then one strict JSON document.
std::optional<nlohmann::json> read_json_file(const std::filesystem::path& path);

// The canonical path as text (links resolved), else the path's own text; invalid bytes
// replaced.
std::string canonical_path_text(const std::filesystem::path& path);
// True when the canonical form of inner is outer's canonical form or lies below it,
// compared component by component. A path that can't be resolved is not inside.
bool path_inside(const std::filesystem::path& inner, const std::filesystem::path& outer);
// A directory (links followed) whose real place is inside `within`.
bool is_dir_inside(const std::filesystem::path& dir, const std::filesystem::path& within);

// The path without trailing separators ("/a/b/" gives "/a/b"; a root stays).
std::filesystem::path strip_trailing_separators(const std::filesystem::path& path);

}  // namespace vorn
