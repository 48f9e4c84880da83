/*
 * Obtains the official version listing, looks single versions up in it and keeps a record of what
 * an install took from it. A fetched listing is saved to disk, and that copy is read back only
 * when a later fetch fails. The entry found in the listing gives an install its address and the
 * SHA-1 to check the download against; the record is written from the same two facts once the
 * install is through. Nothing is held in memory between calls: what they share lies on disk.
 */
#include "launcher/versions/official_vanilla.h"

#include <system_error>

#include "core/endpoints.h"
#include "core/hash.h"
#include "core/json.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/base/best_effort.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"

namespace vorn {

namespace {

constexpr const char* kSavedManifest = "version_manifest_v2.json";

// A status outside 200-299 counts as a failure, so the body of an error answer is neither parsed
// nor saved over the last good copy.
Result<VersionManifest> fetch_remote(const core::http::Client& client) {
  auto response = client.get(official_manifest_url());
  if (!response) return fail(response.error());
  if (response->status < 200 || response->status > 299)
    return fail(core::http::status_error(response->status));
  auto parsed = core::parse_json(response->body);
  if (!parsed) return fail("ответ не прочитался: " + parsed.error());
  return parsed;
}

}  // namespace

std::string official_manifest_url() {
  return std::string(core::endpoints::kMojangManifest);
}

Result<VersionManifest> fetch_version_manifest(const core::http::Client& client) {
  const fs::path dir = TRY(launcher_versions_dir());
  const fs::path saved = dir / kSavedManifest;
  auto remote = fetch_remote(client);
  if (remote) {
    // The saved copy is only a fallback: failing to keep it must not fail the fetch.
    best_effort(core::save_json_atomic(saved, *remote), "копия списка версий Mojang");
    return remote;
  }
  launcher_log_write("Список версий Mojang не скачался (" + remote.error() +
                     ") — беру сохранённый");
  auto text = core::read_file(saved);
  if (!text)
    return fail("Список версий Mojang не скачался (" + remote.error() +
                "), сохранённого нет: " + text.error());
  auto parsed = parse_version_document(*text);
  if (!parsed) return fail("Сохранённый список версий Mojang испорчен: " + parsed.error());
  return parsed;
}

std::optional<ManifestEntry> manifest_entry(const VersionManifest& manifest,
                                            std::string_view version_id) {
  if (!manifest.is_object()) return std::nullopt;
  auto versions = manifest.find("versions");
  if (versions == manifest.end() || !versions->is_array()) return std::nullopt;
  for (const auto& v : *versions) {
    // An entry with no readable id never equals version_id, not even an empty one, and is passed
    // over.
    if (core::json_opt_string(v, "id") != version_id) continue;
    auto url = core::json_opt_string(v, "url");
    auto sha1 = core::json_opt_string(v, "sha1");
    // The first entry with the id decides. If its address or SHA-1 is absent the version counts as
    // not listed, and a later duplicate is not looked at.
    if (!url || !sha1) return std::nullopt;
    return ManifestEntry{std::move(*url), std::move(*sha1)};
  }
  return std::nullopt;
}

std::string sha1_hex(std::string_view bytes) {
  return core::sha1_hex(bytes);
}

Result<void> record_listing_sha1(std::string_view version_id, std::string_view document_bytes,
                                 std::string_view listed_sha1) {
  const fs::path dir = TRY(vanilla_version_dir(version_id));
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(io_error_text(ec));
  // Parsed before either write, so bytes that are not JSON leave both earlier records untouched.
  auto doc = TRY(parse_version_document(document_bytes));
  TRY(core::write_file_atomic(dir / "package.json", core::dump_pretty(doc)));
  // Trimmed and lower-cased to the form sha1_hex gives, so that the two can be compared as plain
  // text.
  TRY(core::write_file_atomic(dir / "mojang_listing_sha1.txt",
                              core::ascii_lower(core::trim_unicode_copy(listed_sha1))));
  return {};
}

// The leading hyphen keeps "-forge" from matching the end of "-neoforge", so at most one suffix
// fits and their order does not matter.
bool is_loader_version_id(std::string_view id) {
  for (std::string_view suffix : {"-neoforge", "-fabric", "-quilt", "-forge"})
    if (id.ends_with(suffix)) return true;
  return false;
}

// Cuts one suffix by length: "1.20.1-neoforge" has 15 characters, less 9 leaves "1.20.1". The
// suffixes must stay the same as in is_loader_version_id, or a loader id would be taken for its
// own base.
std::string base_version_id(std::string_view id) {
  for (std::string_view suffix : {"-neoforge", "-fabric", "-quilt", "-forge"})
    if (id.ends_with(suffix)) return std::string(id.substr(0, id.size() - suffix.size()));
  return std::string(id);
}

bool version_installed_with_base(const std::filesystem::path& game_folder,
                                 std::string_view version_id) {
  std::vector<std::string> candidates;
  if (is_loader_version_id(version_id)) candidates.push_back(base_version_id(version_id));
  candidates.emplace_back(version_id);
  for (const auto& id : candidates)
    if (!game_version_installed_in(game_folder, id)) return false;
  // An install that did not finish goes on before the game starts.
  return !version_install_unfinished(game_folder, version_id);
}

}  // namespace vorn
