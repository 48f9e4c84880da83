#pragma once
// Which exported files the Modrinth catalogue knows (by SHA-1) and on which sides their
// projects run, so a pack can link them instead of carrying them.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {

// Exactly "mods", "resourcepacks" or "shaderpacks" and one file name ending in ".jar" or
// ".zip" (either case).
bool is_linkable_export_file(std::string_view relative_path);

struct LookupHit {
  std::string project_id;
  std::string url;  // "https://..."
};

struct ProjectSides {
  std::string client = "unknown";
  std::string server = "unknown";
};

struct ExportLookup {
  std::map<std::string, LookupHit> hits;      // lower-case SHA-1
  std::map<std::string, ProjectSides> sides;  // project id
  bool online = true;  // false when the client could not be built or a request failed
};

// POST /version_files in batches of 300 hashes, then GET /projects?ids= in batches of 100 ids
// (sorted, each once), one request after the other. Never fails: a failed request only clears
// `online`; answers of another shape are passed over.
ExportLookup lookup_export_hashes(const std::vector<std::string>& sha1s);

std::optional<LookupHit> find_lookup_hit(const ExportLookup& lookup, std::string_view sha1);

// The first element of a catalogue version's "files" whose hashes.sha1, lower-cased, is sha1.
const nlohmann::json* find_version_file_by_sha1(const nlohmann::json& files, std::string_view sha1);

}  // namespace vorn
