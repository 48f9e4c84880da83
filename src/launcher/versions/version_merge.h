#pragma once
// A version document may name a parent in inheritsFrom and list only what it adds; the merge
// turns it into one self-contained document by reading the parents from the game folder.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vorn {

// Objects are maps ordered by key, so a merged document lists its keys in byte order.
using VersionJson = nlohmann::json;

// The document merged over every parent of its chain (root first). A chain that comes back to
// a version already on it ends with an error instead of recursing.
Result<VersionJson> resolve_inherited_version(const std::filesystem::path& game_folder,
                                              const VersionJson& document);

// The child merged over the parent; never fails. A child's "logging" that names no client
// configuration (Forge's empty object) leaves the parent's in place.
VersionJson merge_version_json(const VersionJson& parent, const VersionJson& child);

// Library lists merged by library_merge_key: a child entry replaces the parent's at its place.
nlohmann::json merge_library_lists(const nlohmann::json& parent, const nlohmann::json& child);

// "group:artifact" or "group:artifact:classifier"; none without a usable name.
std::optional<std::string> library_merge_key(const nlohmann::json& entry);

// The JSON reader for version documents and indexes: syntax errors read
// "<description> at line L column C".
Result<VersionJson> parse_version_document(std::string_view text);

// An installed version's document merged over its parents: the one read of a version document
// for the install's tail and the launch. `document` is where the flow left it, by default the
// version's own in the game folder. One that does not read is logged with its positioned message
// and answers the damaged-document text.
Result<VersionJson> load_merged_version(const std::filesystem::path& game_folder,
                                        std::string_view version_id,
                                        const std::optional<std::filesystem::path>& document = {});

}  // namespace vorn
