#pragma once
// NeoForge versions from the NeoForge Maven metadata, and the game version each one belongs to
// (NeoForge publishes no list of game versions of its own).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"
#include "core/result.h"

namespace vorn {

// The address of the NeoForge "maven-metadata.xml" (before rewrites).
std::string neoforge_metadata_url();

// Every non-empty <version> of the metadata, trimmed, in document order (duplicates kept).
// Fails with the client's text, or "в maven-metadata.xml нет версий" when none is listed.
Result<std::vector<std::string>> fetch_neoforge_versions(const core::http::Client& client);

// The metadata scanned as plain text: what lies between each "<version>" and the next
// "</version>", trimmed, when not empty.
std::vector<std::string> scan_maven_versions(std::string_view xml);

// The numbers before the first "-" or "+", split at "."; none when a piece is not a u32.
std::optional<std::vector<std::uint32_t>> parse_version_numbers(std::string_view text);

// 21.1.77 -> 1.21.1, 21.0.167 -> 1.21, 26.1.0.5 -> 26.1, 26.1.1.3 -> 26.1.1; none for any
// version holding "+" and for any other shape.
std::optional<std::string> neoforge_game_version(std::string_view neoforge_version);

}  // namespace vorn
