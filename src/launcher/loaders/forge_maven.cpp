/*
 * Edits the library list of Forge profiles, gets Forge installers from Maven and takes files out
 * of them. The entry helpers at the top recognise Forge libraries by name, and the functions that
 * rewrite, mark or unpack libraries build on them. A universal entry is the turning point: with
 * one, a rewritten profile gets no client entry, and without one it gets a client entry with no
 * address. The last part serves profiles started through ForgeWrapper: it detects them, chooses
 * their library filter and puts the installer into the libraries folder.
 */
#include "launcher/loaders/forge_maven.h"

#include <algorithm>
#include <array>
#include <string>
#include <system_error>
#include <vector>

#include "core/archive.h"
#include "core/endpoints.h"
#include "core/fs_util.h"
#include "core/hash.h"
#include "core/json.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "launcher/loaders/fabric_quilt_install.h"
#include "launcher/loaders/forge_client_jar.h"
#include "launcher/loaders/loader_installer.h"
#include "launcher/versions/library_install.h"

namespace vorn {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kForgePrefix = "net.minecraftforge:forge:";

// A Forge library name of at least 25 bytes ending with the classifier.
bool is_forge_entry_with(const json& entry, std::string_view suffix) {
  // "net.minecraftforge:forge:1.20.1-47.2.0:client" passes for ":client". The 25 bytes are the
  // length of the prefix itself, so the size test asks no more than starts_with does.
  auto name = core::json_opt_string(entry, "name");
  return name && name->size() >= 25 && name->starts_with(kForgePrefix) && name->ends_with(suffix);
}

bool is_forge_client_entry(const json& entry) {
  return is_forge_entry_with(entry, ":client");
}

// The address and hash are empty and the size is 0, so there is nothing to fetch or compare:
// carried_path sees an entry without an address, and take_installer_carried_libraries skips its
// hash and size checks.
json forge_client_entry(std::string_view v) {
  const std::string version(v);
  return {{"name", std::string(kForgePrefix) + version + ":client"},
          {"downloads",
           {{"artifact",
             {{"path", "net/minecraftforge/forge/" + version + "/forge-" + version + "-client.jar"},
              {"url", ""},
              {"sha1", ""},
              {"size", 0}}}}}};
}

// downloads.artifact of a library entry, when it is an object.
const json* artifact_of(const json& entry) {
  const json* downloads = core::json_object(entry, "downloads");
  return downloads ? core::json_object(*downloads, "artifact") : nullptr;
}

// A missing "url" is not an empty one; only a text that is blank after trimming counts.
bool empty_address(const json& artifact) {
  auto url = core::json_opt_string(artifact, "url");
  return url && core::trim_unicode(*url).empty();
}

// The library path of an entry without an address whose file the installer carries under
// "maven/"; none for any other entry.
std::optional<std::string> carried_path(const core::ZipReader& installer, const json& entry) {
  const json* artifact = artifact_of(entry);
  if (!artifact || !empty_address(*artifact)) return std::nullopt;
  std::optional<std::string> path = core::json_opt_string(*artifact, "path");
  if (!path)
    if (auto name = core::json_opt_string(entry, "name")) path = maven_library_path(*name);
  if (!path || !installer.contains("maven/" + *path)) return std::nullopt;
  return path;
}

}  // namespace

// ---- Forge entries ----

bool has_universal_forge_library(const json& document) {
  const json* libraries = core::json_array(document, "libraries");
  if (!libraries) return false;
  for (const json& e : *libraries)
    if (is_forge_entry_with(e, ":universal")) return true;
  return false;
}

void rewrite_forge_libraries(json& document, std::string_view forge_version) {
  // Asked before the loop, which moves the entries out of the document.
  const bool universal = has_universal_forge_library(document);
  if (!core::json_array(document, "libraries")) return;
  json kept = json::array();
  // All client entries are dropped and at most one is added back, so a second call gives the same
  // list. Without a universal entry, [A, old client, B] becomes [A, B, new client]; with one, no
  // client entry remains.
  for (json& e : document["libraries"])
    if (!is_forge_client_entry(e)) kept.push_back(std::move(e));
  if (!universal) kept.push_back(forge_client_entry(forge_version));
  document["libraries"] = std::move(kept);
}

std::optional<std::string> forge_version_from_libraries(const json& document) {
  const json* libraries = core::json_array(document, "libraries");
  if (!libraries) return std::nullopt;
  for (const json& e : *libraries) {
    auto name = core::json_opt_string(e, "name");
    if (!name) return std::nullopt;
    std::vector<std::string_view> parts;
    std::string_view rest = *name;
    // Cuts at each colon: "net.minecraftforge:forge:1.20.1-47.2.0:client" gives four parts, and
    // the third is the version. The parts are views into `name`, so the answer is copied into its
    // own string before `name` goes.
    for (std::size_t colon; (colon = rest.find(':')) != std::string_view::npos;) {
      parts.push_back(rest.substr(0, colon));
      rest.remove_prefix(colon + 1);
    }
    parts.push_back(rest);
    if (parts.size() >= 3 && parts[0] == "net.minecraftforge" && parts[1] == "forge")
      return std::string(parts[2]);
  }
  return std::nullopt;
}

fs::path forge_library_path(const fs::path& base, std::string_view v) {
  const std::string version(v);
  return base / "libraries" / "net" / "minecraftforge" / "forge" / version /
         ("forge-" + version + "-client.jar");
}

// Takes the libraries folder itself, unlike forge_library_path, which adds "libraries" to its
// base.
fs::path forgewrapper_installer_path(const fs::path& libraries, std::string_view v) {
  const std::string version(v);
  return libraries / "net/minecraftforge/forge" / version / ("forge-" + version + "-installer.jar");
}

void complete_forge_client_json(const fs::path& profile, std::string_view forge_version) {
  // The lambda gathers the failure of any step in one result, which is logged and not passed on,
  // so the caller goes on regardless.
  auto done = [&]() -> Result<void> {
    const std::string text = TRY(core::read_file(profile));
    json document = TRY(core::parse_json(text));
    rewrite_forge_libraries(document, forge_version);
    return core::write_file_atomic(profile, core::dump_pretty(document));
  }();
  if (!done) launcher_log_write("Forge: не удалось дополнить JSON forge-client: " + done.error());
}

// ---- The installer ----

std::string forge_maven_url(std::string_view relative) {
  return std::string(core::endpoints::kForgeMaven) + "/" + std::string(relative);
}

Result<fs::path> download_forge_installer(std::string_view forge_version,
                                          const fs::path& game_folder,
                                          const core::http::Client& client, AppHandle& app,
                                          core::CancelToken cancel) {
  const std::string v(forge_version);
  // The version comes from remote documents and names the cache file: one plain name only.
  if (!is_safe_loader_version(v)) return fail("Forge: недопустимая версия «" + v + "»");
  InstallerFetch fetch;
  fetch.url = forge_maven_url("net/minecraftforge/forge/" + v + "/forge-" + v + "-installer.jar");
  fetch.target = game_folder / "versions" / ".forge-cache" / ("forge-" + v + "-installer.jar");
  fetch.error_prefix = "Forge installer";
  fetch.start_log = "Скачиваем Forge installer…";
  fetch.progress_key = "progress.forgeInstaller";
  fetch.written_log = "Forge installer записан: ";
  return fetch_loader_installer(app, client, fetch, cancel);
}

// True only when the installer's profile is a readable object whose "processors" list is absent or
// empty. Anything unreadable answers false, so mark_carried_forge_jar_universal then leaves the
// entry as it is.
bool installer_patches_nothing(const fs::path& installer) {
  auto text = read_installer_entry(installer, "install_profile.json", "");
  if (!text) return false;
  auto profile = core::parse_json(*text);
  if (!profile || !profile->is_object()) return false;
  const json* processors = core::json_member(*profile, "processors");
  return !processors || (processors->is_array() && processors->empty());
}

// Only entries with a blank address and a file under "maven/" are handled; the rest are passed
// over. Files written before a failure stay, and a later run checks them like any present file.
// The count covers files written, not those kept.
Result<std::size_t> take_installer_carried_libraries(const fs::path& installer,
                                                     const json& document,
                                                     const fs::path& libraries) {
  const json* list = core::json_array(document, "libraries");
  if (!list) return 0;
  auto zip = TRY(core::ZipReader::open(installer));
  std::size_t taken = 0;
  for (const json& entry : *list) {
    const auto path = carried_path(zip, entry);
    if (!path) continue;
    const fs::path target = TRY(core::safe_join(libraries, *path));
    // carried_path answers only for entries that have an artifact, so the pointer is not null.
    const json& artifact = *artifact_of(entry);
    // A SHA-1 worth checking has 40 digits; an empty one (the client entry's) is none.
    const std::string sha1 = core::ascii_lower(core::json_string(artifact, "sha1"));
    const bool check_sha1 = sha1.size() == 40;
    const std::int64_t size = core::json_int(artifact, "size");
    // Without a 40-digit hash a file that can be read is kept as it is; with one, a mismatch
    // brings the installer's copy back.
    if (auto present = core::sha1_file(target); present && (!check_sha1 || *present == sha1))
      continue;

    const std::string bytes = TRY(zip.read("maven/" + *path));
    // Compared before writing, so mismatching bytes do not reach the libraries folder. A size of 0
    // means there is none to compare.
    if ((check_sha1 && core::sha1_hex(bytes) != sha1) ||
        (size > 0 && bytes.size() != static_cast<std::uint64_t>(size)))
      return fail("Forge installer: " + *path + " в установщике не совпадает с профилем");
    TRY(core::write_file_atomic(target, bytes));
    launcher_log_write("Forge: " + *path + " взят из установщика");
    ++taken;
  }
  return taken;
}

// Turns "net.minecraftforge:forge:1.20.1-47.2.0" into the same name with ":universal" at its end
// when the installer has nothing to patch and carries that jar. has_universal_forge_library then
// answers true, so no client entry is added and the installer is not run for a patched client.
// Names with a classifier already differ from `plain` and stay.
void mark_carried_forge_jar_universal(json& document, std::string_view forge_version,
                                      const fs::path& installer) {
  if (!core::json_array(document, "libraries") || !installer_patches_nothing(installer)) return;
  auto zip = core::ZipReader::open(installer);
  if (!zip) return;
  const std::string plain = std::string(kForgePrefix) + std::string(forge_version);
  for (json& entry : document["libraries"])
    if (core::json_opt_string(entry, "name") == plain && carried_path(*zip, entry))
      entry["name"] = plain + ":universal";
}

// ---- ForgeWrapper ----

bool is_forge_like_id(std::string_view id) {
  return id.size() >= 6 && id.ends_with("-forge") && !id.ends_with("-neoforge");
}

bool uses_forgewrapper(const json& document) {
  auto main_class = core::json_opt_string(document, "mainClass");
  if (!main_class) return false;
  // Full Unicode lower-casing: a few letters outside ASCII (the Kelvin sign) fold into ASCII ones.
  const std::string main = core::unicode_lower(*main_class);
  // The tool's own main class: io.github.zekerzhayard.forgewrapper.installer.Main.
  return main.find("forgewrapper") != std::string::npos ||
         main.find("zekerzhayard") != std::string::npos;
}

namespace {

// The Forge client library as the library pass sees it: by its path or by its name.
bool is_forge_client_library(const json& entry) {
  if (const json* d = core::json_object(entry, "downloads"))
    if (const json* a = core::json_object(*d, "artifact"))
      if (auto p = core::json_opt_string(*a, "path")) {
        // The pattern needs a slash before "net", so a relative path such as the one in
        // forge_client_entry does not match here and is recognised by its name below.
        const std::string s = core::forward_slashes(*p);
        if (s.find("/net/minecraftforge/forge/") != std::string::npos && s.ends_with("-client.jar"))
          return true;
      }
  if (auto n = core::json_opt_string(entry, "name"))
    return n->starts_with("net.minecraftforge:forge:") && n->ends_with(":client");
  return false;
}

}  // namespace

LibraryFilter forge_library_filter(const json& merged, std::string_view version_id,
                                   const std::filesystem::path& version_home) {
  // An empty filter takes nothing out; it is the answer for profiles not started through
  // ForgeWrapper.
  if (!uses_forgewrapper(merged)) return {};
  // A full client jar in some version folder of this home is enough to keep the client library; it
  // need not be the build the profile names.
  if (is_forge_like_id(version_id) && find_forge_jar_variant(version_home)) {
    launcher_log_write(
        "Forge: forge-client остаётся в classpath (ForgeBootstrap, локальный client.jar)");
    return {};
  }
  launcher_log_write(
      "ForgeWrapper: убираем forge-client из списка libraries до готового installClient (как "
      "Prism/QV)");
  return is_forge_client_library;
}

bool forgewrapper_libs_missing(const json& document) {
  const json* libraries = core::json_array(document, "libraries");
  if (!libraries) return true;
  constexpr std::array<std::string_view, 4> kExact = {
      "org.ow2.asm:asm:9.7", "org.ow2.asm:asm-tree:9.7", "org.ow2.asm:asm-commons:9.7",
      "com.google.code.gson:gson:2.10.1"};
  // The first four flags belong to the exact names, the fifth to jopt-simple in whatever version.
  // An asm 9.6 sets no flag, so the list counts as outdated, and install_forge_profile then builds
  // the profile anew.
  std::array<bool, 5> have{};
  for (const json& e : *libraries) {
    auto name = core::json_opt_string(e, "name");
    if (!name) continue;
    for (std::size_t i = 0; i < kExact.size(); ++i)
      if (*name == kExact[i]) have[i] = true;
    if (name->starts_with("net.sf.jopt-simple:jopt-simple:")) have[4] = true;
  }
  for (bool h : have)
    if (!h) return true;
  return false;
}

Result<fs::path> place_forgewrapper_installer(AppHandle& app, const core::http::Client& client,
                                              const fs::path& game_folder,
                                              const fs::path& libraries_folder,
                                              std::string_view forge_version,
                                              core::CancelToken cancel) {
  const fs::path cached =
      TRY(download_forge_installer(forge_version, game_folder, client, app, cancel));
  const fs::path dest = forgewrapper_installer_path(libraries_folder, forge_version);
  if (cancel) return core::cancelled();
  std::error_code ec;
  const auto dest_size = fs::file_size(dest, ec);
  // Equal, non-zero sizes are taken as the same file and the copy is skipped; contents are not
  // compared. A missing target makes the first file_size fail, which leads to the copy.
  if (!ec) {
    const auto size = fs::file_size(cached, ec);
    if (ec) return fail(io_error_text(ec));
    if (dest_size == size && dest_size != 0) return dest;
  }
  fs::create_directories(dest.parent_path(), ec);
  if (ec) return fail(io_error_text(ec));
  if (auto copied = copy_file_replacing(cached, dest); !copied)
    return fail("Forge installer shim: " + copied.error());
  launcher_log_write("Forge installer (для ForgeWrapper): " + strip_verbatim_prefix(dest));
  return dest;
}

}  // namespace vorn
