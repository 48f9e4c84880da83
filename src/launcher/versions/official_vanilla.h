#pragma once
// The official version manifest (fetched, else the saved copy), one version's entry in it, the
// record of what an install took from the listing, and whether a version is installed.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/http.h"
#include "core/result.h"
#include "launcher/versions/version_merge.h"

namespace vorn {

using VersionManifest = nlohmann::json;

// What the listing says about one version's document.
struct ManifestEntry {
  std::string url;
  std::string sha1;  // as listed
};

// GET of the official manifest; saved as "version_manifest_v2.json" on success, read back from
// there when the fetch fails.
Result<VersionManifest> fetch_version_manifest(const core::http::Client& client);

// The address the manifest is fetched from (before rewrites).
std::string official_manifest_url();

std::optional<ManifestEntry> manifest_entry(const VersionManifest& manifest,
                                            std::string_view version_id);

// 40 lower-case hexadecimal digits.
std::string sha1_hex(std::string_view bytes);

// "package.json" and "mojang_listing_sha1.txt" in the launcher's folder for the version.
Result<void> record_listing_sha1(std::string_view version_id, std::string_view document_bytes,
                                 std::string_view listed_sha1);

// The base version id of a loader id ("1.21-fabric" -> "1.21"); any other id is its own base.
std::string base_version_id(std::string_view version_id);
bool is_loader_version_id(std::string_view version_id);

// Jar and document of the base version, then of the id itself, are all present.
bool version_installed_with_base(const std::filesystem::path& game_folder,
                                 std::string_view version_id);

}  // namespace vorn
