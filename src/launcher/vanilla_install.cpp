/*
 * Turns a version id into an installed version. install_version clears the cancel flag, takes the
 * lock for that id and calls the dispatcher, which chooses a loader flow by suffix or the official
 * one. The official flow checks the document's SHA1 against the manifest, puts missing parents on
 * disk, merges, and only then downloads the client jar. Steps share one global cancel flag, polled
 * between them, and failures travel up as Result text.
 */
#include "launcher/vanilla_install.h"

#include <chrono>
#include <set>
#include <system_error>

#include "core/download.h"
#include "core/json.h"
#include "launcher/console_bus.h"
#include "launcher/fabric_quilt_install.h"
#include "launcher/forge_install.h"
#include "launcher/java_resolve.h"
#include "launcher/launcher_log.h"
#include "launcher/library_install.h"
#include "launcher/neoforge_maven.h"
#include "launcher/storage.h"
#include "launcher/unicode_text.h"
#include "launcher/vanilla_prepare.h"

namespace vorn {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr auto kProfileTimeout = std::chrono::seconds(180);
constexpr auto kTailTimeout = std::chrono::seconds(600);
constexpr std::size_t kMaxParentDepth = 32;

// Polled between steps, so a cancel takes hold before the next request or write begins.
Result<void> check_cancel() {
  if (operation_cancel_requested.load()) return fail("Отменено");
  return {};
}

// Asks about the path itself without following links, so a dangling link counts as present; a
// failed query counts as absent.
bool exists_any(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

std::string lower_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// GET of a version document: "<what>: " for a failed request, "<what> HTTP: " for an error status.
Result<std::string> fetch_document(const core::http::Client& client, const std::string& url,
                                   const std::string& what) {
  launcher_log_write("GET " + url);
  auto response = client.get(url);
  // The error is unwrapped by hand rather than through TRY because it needs the document's name in
  // front.
  if (!response) return fail(what + ": " + response.error());
  if (response->status >= 400 && response->status <= 599)
    return fail(what + " HTTP: " + core::http::status_error(response->status) + " для " + url);
  return std::move(response->body);
}

// Writes the document pretty-printed from the parsed JSON, so the bytes on disk need not match the
// manifest's SHA1. That is why callers pass the downloaded body, not this file, to
// record_listing_sha1.
Result<void> write_document(const fs::path& path, const VersionJson& doc,
                            const char* no_folder_text) {
  if (!path.has_parent_path()) return fail(no_folder_text);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  // An already existing folder is no error for create_directories, so only ec is looked at, not
  // its return value.
  if (ec) return fail(io_error_text(ec));
  return core::write_file_atomic(path, core::dump_pretty(doc));
}

// Climbs the inheritsFrom chain by calling itself. A document with no parent, or a blank one, ends
// the climb with success. A parent already on disk is not fetched again, but its own parents are
// still followed, since one further up may be missing.
Result<void> parents_of(const VersionJson& child, AppHandle& app, const core::http::Client& client,
                        const VersionManifest& manifest, const std::optional<std::string>& md,
                        std::set<std::string>& seen) {
  if (!child.is_object()) return {};
  auto it = child.find("inheritsFrom");
  if (it == child.end() || !it->is_string()) return {};
  const std::string pid = trim_unicode_copy(it->get_ref<const std::string&>());
  if (pid.empty()) return {};
  // The id becomes part of a file path below, so it is checked before any path is built from it.
  if (!is_safe_version_id(pid)) return fail("inheritsFrom «" + pid + "»: недопустимый id версии");
  // insert() reports false for an id met before, which catches a loop such as A to B to A. The
  // size test stops long chains: 32 distinct parents pass, the 33rd fails.
  if (!seen.insert(pid).second || seen.size() > kMaxParentDepth)
    return fail("inheritsFrom «" + pid + "»: цепочка родителей замкнулась");

  const fs::path path = TRY(game_version_json_path(pid, md));
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) {
    auto text = TRY(core::read_file(path));
    auto doc = TRY(parse_version_document(text));
    return parents_of(doc, app, client, manifest, md, seen);
  }
  auto entry = manifest_entry(manifest, pid);
  if (!entry)
    return fail("inheritsFrom «" + pid + "»: нет в манифесте Mojang (нужен родительский профиль)");
  TRY(check_cancel());
  auto body = TRY(fetch_document(client, entry->url, "version.json " + pid));
  // Only the manifest's side is lowered, so the comparison relies on sha1_hex giving lowercase
  // digits. The hash is taken over the raw body, before parsing.
  if (sha1_hex(body) != lower_ascii(entry->sha1))
    return fail("SHA1 профиля " + pid + " не совпадает с манифестом Mojang");
  auto doc = TRY(parse_version_document(body));
  // Ancestors go to disk before this parent does. If A inherits from B and B cannot be fetched, A
  // is not written either, so the next run starts again from A.
  TRY(parents_of(doc, app, client, manifest, md, seen));
  TRY(write_document(path, doc, "Некорректный путь к version.json родителя"));
  TRY(record_listing_sha1(pid, body, entry->sha1));
  launcher_log_write("Записан родительский профиль " + pid + " (inheritsFrom)");
  return {};
}

// One install of an id at a time; a second one waits for the first.
VersionLocks g_install_locks;

// Adds the jar's name to a download error. The cancel text passes unchanged, so a cancelled
// install reads the same whichever step noticed it; "HTTP 404" becomes "client.jar HTTP: HTTP 404
// для " and the address.
std::string client_jar_error(const core::DownloadItem& item, const std::string& error) {
  if (error == "Отменено") return error;
  if (error.starts_with("HTTP ")) return "client.jar HTTP: " + error + " для " + item.url;
  return "client.jar: " + error;
}

}  // namespace

std::string install_user_agent() {
  return std::string("DE-Radarede/") + VORN_VERSION;
}

Result<void> install_parent_profile(const VersionJson& child, AppHandle& app,
                                    const core::http::Client& client,
                                    const VersionManifest& manifest,
                                    const std::optional<std::string>& md) {
  // A fresh set for each call: the loop check covers one chain, and the starting document's own id
  // is not in it.
  std::set<std::string> seen;
  return parents_of(child, app, client, manifest, md, seen);
}

Result<void> install_vanilla_profile(AppHandle& app, const core::http::Client& client,
                                     const HomePersist& settings, std::string_view id_view,
                                     bool full_install) {
  const std::string id(id_view);
  const auto& md = settings.minecraft_directory;
  // Both paths are worked out before the first request, so an error in them ends the install
  // without network traffic.
  const fs::path jar_path = TRY(game_version_jar_path(id, md));
  const fs::path json_path = TRY(game_version_json_path(id, md));
  TRY(check_cancel());

  const VersionManifest manifest = TRY(fetch_version_manifest(client));
  std::size_t listed = 0;
  // The count only feeds the log line. contains() comes first because operator[] on a const json
  // requires the key to exist.
  if (manifest.is_object() && manifest.contains("versions") && manifest["versions"].is_array())
    listed = manifest["versions"].size();
  launcher_log_write("Манифест: " + official_manifest_url() + " (версий в списке ~" +
                     std::to_string(listed) + ")");
  auto entry = manifest_entry(manifest, id);
  if (!entry)
    return fail("Версии " + id + " нет в официальном манифесте (только чистая ваниль из списка)");
  TRY(check_cancel());

  const std::string body = TRY(fetch_document(client, entry->url, "version.json"));
  if (sha1_hex(body) != lower_ascii(entry->sha1))
    return fail("SHA1 version.json для " + id + " не совпадает с манифестом Mojang");
  const VersionJson doc = TRY(parse_version_document(body));
  // Must come before the merge below, which is given just the games root and this document and so
  // needs the parents on disk.
  TRY(install_parent_profile(doc, app, client, manifest, md));
  if (!json_path.has_parent_path()) return fail("Некорректный путь к version.json");

  const fs::path root = TRY(games_root_dir(md));
  const VersionJson merged = TRY(resolve_inherited_version(root, doc));
  // Points into merged, which therefore has to stay alive and unchanged until the download item is
  // built. The merged form is searched because the client entry may come from a parent.
  const json* client_download = nullptr;
  if (merged.is_object() && merged.contains("downloads") && merged["downloads"].is_object() &&
      merged["downloads"].contains("client") && merged["downloads"]["client"].is_object() &&
      merged["downloads"]["client"].contains("url") &&
      merged["downloads"]["client"]["url"].is_string())
    client_download = &merged["downloads"]["client"];
  if (!client_download)
    return fail("В profile версии нет downloads.client (слишком старая или не ваниль)");
  TRY(check_cancel());

  // The jar is staged beside its final name; it and the document land only when both are ready.
  const std::string url = (*client_download)["url"].get<std::string>();
  // Appending keeps the staged file in the same folder, so the later rename stays on one file
  // system: a path ending in "1.20.1.jar" becomes "1.20.1.jar.new".
  fs::path staged = jar_path;
  staged += ".new";
  std::optional<std::string> sha1;
  // A hash counts only at the full 40 characters and a size only above 0; otherwise the field
  // stays empty and the download item carries no expected value.
  if (auto s = client_download->find("sha1"); s != client_download->end() && s->is_string() &&
                                              s->get_ref<const std::string&>().size() == 40)
    sha1 = lower_ascii(s->get<std::string>());
  std::optional<std::uint64_t> size;
  if (auto s = client_download->find("size");
      s != client_download->end() && s->is_number_unsigned() && s->get<std::uint64_t>() > 0)
    size = s->get<std::uint64_t>();
  launcher_log_write("GET " + url);
  core::DownloadOptions options;
  options.concurrency = 1;
  // Passes the flag's address rather than its present value, so a cancel made during the transfer
  // can still be seen.
  options.cancel = &operation_cancel_requested;
  options.byte_counter = &downloaded_bytes_total;
  options.describe_error = client_jar_error;
  TRY(core::download_file(client, core::DownloadItem{url, staged, sha1, size}, options));
  std::error_code ec;
  // The size is only logged; a failed query shows as 0 and does not stop the install.
  const auto got = fs::file_size(staged, ec);
  launcher_log_write("client.jar: получено " + std::to_string(ec ? 0 : got) +
                     " байт, запись на диск…");

  // Jar first, document second, listing record last: the record is what says "current".
  fs::rename(staged, jar_path, ec);
  if (ec) return fail(io_error_text(ec));
  // The unmerged document is stored, with its inheritsFrom intact; finish_version_install reads it
  // back and merges again.
  TRY(write_document(json_path, doc, "Некорректный путь к version.json"));
  TRY(record_listing_sha1(id, body, entry->sha1));
  launcher_log_write("client.jar записан: " + strip_verbatim_prefix(jar_path));

  if (!full_install) return {};
  return finish_version_install(app, settings, id, json_path);
}

// Goes by presence alone: when both files exist nothing is fetched, and when either is missing the
// official flow runs for both. Passing false leaves out Java, libraries and assets for the base
// version.
Result<void> ensure_base_vanilla_installed(AppHandle& app, const HomePersist& settings,
                                           std::string_view base_id) {
  const fs::path jar = TRY(game_version_jar_path(base_id, settings.minecraft_directory));
  const fs::path doc = TRY(game_version_json_path(base_id, settings.minecraft_directory));
  if (exists_any(jar) && exists_any(doc)) return {};
  core::http::Client client(kProfileTimeout, install_user_agent());
  return install_vanilla_profile(app, client, settings, base_id, false);
}

Result<void> finish_version_install(AppHandle& app, const HomePersist& settings,
                                    std::string_view id, const fs::path& version_json_path) {
  TRY(check_cancel());
  // Read back from disk because the loader flows hand over a path, not a parsed document.
  auto text = core::read_file(version_json_path);
  if (!text) return fail("version.json: " + text.error());
  const VersionJson doc = TRY(parse_version_document(*text));
  const fs::path root = TRY(games_root_dir(settings.minecraft_directory));
  const VersionJson merged = TRY(resolve_inherited_version(root, doc));
  core::http::Client client(kTailTimeout, install_user_agent());
  // Comes before the file preparation, so a failed Java check ends the install before that work
  // starts.
  TRY(check_java_for_install(app, client, settings, id, merged, "install"));
  TRY(prepare_version_files(app, client, settings, id, merged));
  launcher_log_write("Установка версии " + std::string(id) + " выполнена успешно");
  return {};
}

Result<void> dispatch_version_install(AppHandle& app, std::string_view id,
                                      const HomePersist& settings) {
  // "-neoforge" is tested before "-forge"; both flows leave the common tail to this head.
  if (id.ends_with("-neoforge")) {
    const core::http::Client client(kTailTimeout, install_user_agent());
    // Cuts the suffix's 9 characters: "1.21.1-neoforge" leaves "1.21.1". The view points into id's
    // text and owns nothing.
    const std::string_view base = id.substr(0, id.size() - std::string_view("-neoforge").size());
    const fs::path profile = TRY(install_neoforge_profile(app, client, settings, id, base,
                                                          operation_cancel_token()));
    return finish_version_install(app, settings, id, profile);
  }
  if (id.ends_with("-forge")) {
    const core::http::Client client(kTailTimeout, install_user_agent());
    const fs::path profile =
        TRY(install_forge_profile(app, client, settings, id, operation_cancel_token()));
    return finish_version_install(app, settings, id, profile);
  }
  // These two results are returned as they are, with no tail run here, so each flow has to finish
  // its own install.
  if (id.ends_with("-fabric")) return install_fabric_profile(app, id, settings);
  if (id.ends_with("-quilt")) return install_quilt_profile(app, id, settings);

  const fs::path jar = TRY(game_version_jar_path(id, settings.minecraft_directory));
  const fs::path doc = TRY(game_version_json_path(id, settings.minecraft_directory));
  // With jar and document present the manifest is not consulted; only the tail runs, to fill in
  // what else the version needs. An install that waited on the lock normally lands here.
  if (exists_any(jar) && exists_any(doc)) {
    launcher_log_write("Установка версии " + std::string(id) + " (ассеты и библиотеки)");
    return finish_version_install(app, settings, id, doc);
  }
  launcher_log_write("Установка версии " + std::string(id));
  core::http::Client client(kProfileTimeout, install_user_agent());
  return install_vanilla_profile(app, client, settings, id, true);
}

Result<void> install_version(AppHandle& app, std::string_view id, const HomePersist& settings) {
  if (id.empty()) return fail("Не выбрана версия");
  TRY(check_version_id(id));
  // Clears a cancel left over from an earlier operation, which would otherwise stop this one at
  // its first check.
  operation_cancel_requested.exchange(false);
  console_bus_emit_progress(app, "install", 0, 1, progress_params("progress.init", json::object()),
                            ProgressVariant::Indeterminate);

  // A TRY inside the lambda leaves only the lambda, so a failed lock or install still reaches
  // console_bus_clear below. The lock is released at its end, before the final progress event goes
  // out.
  auto result = [&]() -> Result<void> {
    const VersionLockGuard held = TRY(g_install_locks.acquire(id));
    return dispatch_version_install(app, id, settings);
  }();
  if (!result) {
    console_bus_clear(app);
    return result;
  }
  console_bus_emit_progress(app, "install", 1, 1,
                            progress_params("progress.installDone", json{{"version", id}}),
                            ProgressVariant::Success);
  return {};
}

}  // namespace vorn
