/*
 * Installs a Forge version on top of the official one and answers its profile file.
 * choose_forge_build settles the full version and whether the installed build may stay; a working
 * profile is then completed in place and returned early. Otherwise forge_profile_document builds a
 * merged profile from the launcher meta or from the Maven repository and the installer, and
 * install_forge_profile writes it, copies the official jar, checks Java and runs the installer if
 * the patched client is still needed. The optional `installer` path passed between the steps tells
 * whether the installer was used for the profile.
 */
#include "launcher/loaders/forge_install.h"

#include <system_error>

#include "core/fs_util.h"
#include "core/json.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "launcher/java/java_resolve.h"
#include "launcher/loaders/fabric_quilt_install.h"
#include "launcher/loaders/forge_client_jar.h"
#include "launcher/loaders/forge_maven.h"
#include "launcher/loaders/forge_meta.h"
#include "launcher/loaders/forge_qv_catalog.h"
#include "launcher/loaders/loader_installer.h"
#include "launcher/loaders/loader_version.h"
#include "launcher/versions/vanilla_install.h"
#include "launcher/versions/version_merge.h"

namespace vorn {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

Result<json> read_document(const fs::path& path) {
  return parse_version_document(TRY(core::read_file(path)));
}

// The catalogue profile is for this game version: its first "net.minecraft" requirement says so.
bool catalog_profile_fits(const json& profile, std::string_view game_version) {
  const json* requires_list = core::json_array(profile, "requires");
  if (!requires_list) return false;
  // The first match decides at once; a requirement without "equals" is an empty optional, which
  // equals no text, so the profile is turned down.
  for (const json& r : *requires_list)
    if (core::json_opt_string(r, "uid") == "net.minecraft")
      return core::json_opt_string(r, "equals") == game_version;
  return false;
}

// "404 Not Found": a status code with its reason phrase.
std::string status_with_reason(long status) {
  struct Reason {
    long code;
    const char* text;
  };
  static constexpr Reason kReasons[] = {{200, "OK"},
                                        {204, "No Content"},
                                        {301, "Moved Permanently"},
                                        {302, "Found"},
                                        {304, "Not Modified"},
                                        {400, "Bad Request"},
                                        {401, "Unauthorized"},
                                        {403, "Forbidden"},
                                        {404, "Not Found"},
                                        {405, "Method Not Allowed"},
                                        {408, "Request Timeout"},
                                        {410, "Gone"},
                                        {429, "Too Many Requests"},
                                        {500, "Internal Server Error"},
                                        {501, "Not Implemented"},
                                        {502, "Bad Gateway"},
                                        {503, "Service Unavailable"},
                                        {504, "Gateway Timeout"}};
  for (const Reason& r : kReasons)
    if (r.code == status) return std::to_string(status) + " " + r.text;
  return std::to_string(status);
}

// The Forge document published beside the installer, else the installer's own version.json.
Result<json> maven_forge_document(const core::http::Client& client, const fs::path& installer,
                                  const std::string& full) {
  const std::string url =
      forge_maven_url("net/minecraftforge/forge/" + full + "/forge-" + full + ".json");
  auto response = client.get(url);
  if (response && response->status >= 200 && response->status <= 299) {
    // A successful answer with a malformed body fails the install; only a failed request or
    // another status falls back to the installer's copy.
    json doc = TRY(core::parse_json(response->body));
    launcher_log_write("Forge version.json с Maven: " + url);
    return doc;
  }
  if (response)
    launcher_log_write("Forge JSON на Maven недоступен (" + status_with_reason(response->status) +
                       "), читаем version.json из installer");
  else
    launcher_log_write("Forge JSON на Maven: запрос не удался (" + response.error() +
                       "), читаем из installer");
  const std::string text =
      TRY(read_installer_entry(installer, "version.json", "В Forge installer нет version.json"));
  return core::parse_json(text);
}

}  // namespace

// The Forge build an installed profile names ("47.2.0"), without the game version.
static std::optional<std::string> installed_forge_build(const fs::path& profile,
                                                        const std::string& game) {
  auto text = core::read_file(profile);
  if (!text) return std::nullopt;
  auto doc = core::parse_json(*text);
  if (!doc) return std::nullopt;
  // The launch argument is asked first, then the library name. A value such as "1.20.1-47.2.0"
  // loses the game version and its dash, 7 characters, which leaves "47.2.0" to compare with the
  // wanted build.
  auto build = game_argument_value(*doc, "--fml.forgeVersion");
  if (!build) build = library_version_by_prefix(*doc, "net.minecraftforge:forge:");
  if (build && build->starts_with(game + "-")) build->erase(0, game.size() + 1);
  return build;
}

namespace {

struct ForgeBuildChoice {
  std::string full;     // "1.20.1-47.2.0"
  // Also true when no build is wanted, whatever is installed.
  bool serves = false;  // the installed build already is (or passes) the wanted one
};

// The build to install: the wanted one (the installed one when it serves it), else the one the
// promotions recommend.
Result<ForgeBuildChoice> choose_forge_build(const core::http::Client& client,
                                            const std::string& game, const fs::path& profile_path,
                                            const std::optional<std::string>& wanted_build) {
  // A wanted build names itself, with or without the game version in front.
  std::optional<std::string> wanted = wanted_build;
  // "1.20.1-47.2.0" and "47.2.0" become the same text here, and the game version is put back in
  // front exactly once below.
  if (wanted && wanted->starts_with(game + "-")) wanted->erase(0, game.size() + 1);
  const auto installed_build = wanted ? installed_forge_build(profile_path, game) : std::nullopt;
  const bool serves = loader_build_serves(installed_build, wanted);
  std::string full;
  if (wanted) {
    // When `serves` is true with a wanted build, the installed one is known, so reading it is
    // valid. With 47.2.0 wanted and 47.3.0 installed, `full` becomes "1.20.1-47.3.0" and the later
    // paths point at the installed build.
    full = game + "-" + (serves ? *installed_build : *wanted);
  } else {
    launcher_log_write("Forge: promotions для " + game);
    const json promotions = TRY(forge_meta_fetch_promotions(client));
    const auto picked = pick_forge_promotion(promotions, game);
    if (!picked)
      return fail("Для Minecraft " + game +
                  " нет Forge в promotions_slim (нет recommended/latest)");
    full = *picked;
  }
  // The version names the installer's cache file and addresses: one plain name only.
  if (!is_safe_loader_version(full)) return fail("Forge: недопустимая версия «" + full + "»");
  launcher_log_write("Forge: полный id " + full);
  return ForgeBuildChoice{full, serves};
}

// The profile to write: the launcher meta's when it fits the game, else the one the installer
// carries (downloaded into `installer`), either merged over the official version.
Result<json> forge_profile_document(const VersionRoad& road, const core::http::Client& client,
                                    const std::string& full, const std::string& game,
                                    std::optional<fs::path>& installer) {
  const fs::path& root = road.root;
  const json official = TRY(read_document(version_json_path(root, game)));
  const std::string build = forge_build_of_version(full, game);
  json merged;
  // A catalogue profile that cannot be fetched, has another shape or belongs to another game
  // version is no error; the Maven path takes over.
  if (auto catalog = fetch_catalog_profile(client, build, game);
      catalog && catalog->is_object() && catalog_profile_fits(*catalog, game)) {
    launcher_log_write("Forge " + build + " (профиль launcher meta)");
    merged = TRY(merge_forge_profile(official, *catalog));
  } else {
    launcher_log_write("Скачиваем профиль Forge " + full);
    // Set only on this path, which tells the caller to look for carried libraries. The download
    // comes first, because the next steps may read version.json and look up library files in this
    // jar.
    installer = TRY(download_forge_installer(full, root, client, road.job.app, road.job.cancel));
    const json forge_document = TRY(maven_forge_document(client, *installer, full));
    merged = TRY(resolve_inherited_version(root, forge_document));
    // Must run before the caller's rewrite_forge_libraries, which adds a client entry unless it
    // finds a universal one.
    mark_carried_forge_jar_universal(merged, full, *installer);
  }
  return merged;
}

}  // namespace

// The steps depend on one another: the base version supplies the document and the jar, the written
// profile is read back for the Java check, and that check yields the executable that runs the
// installer. The id must end with "-forge"; its last 6 characters are cut, so "1.20.1-forge" gives
// "1.20.1".
Result<fs::path> install_forge_profile(const VersionRoad& road, const core::http::Client& client,
                                       std::string_view id_view,
                                       const std::optional<std::string>& wanted_build) {
  const std::string id(id_view);
  const std::string game = id.substr(0, id.size() - std::string_view("-forge").size());
  AppHandle& app = road.job.app;
  const core::CancelToken cancel = road.job.cancel;

  TRY(ensure_base_vanilla_installed(road, game));
  const fs::path& root = road.root;
  const fs::path profile_path = version_json_path(root, id);
  const fs::path forge_jar = version_jar_path(root, id);
  const fs::path official_jar = version_jar_path(root, game);
  const fs::path home = version_home_dir(root, id);
  const fs::path libraries = version_libraries_dir(root, id);
  if (cancel) return core::cancelled();

  const ForgeBuildChoice choice = TRY(choose_forge_build(client, game, profile_path, wanted_build));
  const std::string& full = choice.full;
  const bool serves = choice.serves;
  const fs::path client_jar = forge_library_path(home, full);

  // An installed profile that still works is kept (unless it is older than the wanted build).
  if (serves && core::exists_following(profile_path) && core::exists_following(forge_jar)) {
    const json installed = TRY(read_document(profile_path));
    // One of three proofs is enough: a profile that names the universal jar needs no patched
    // client, else the full client of this build or a usable jar in some version folder must be
    // there. Without one the profile is built anew.
    const bool usable = has_universal_forge_library(installed) || is_full_client_jar(client_jar) ||
                        find_forge_client_jar(home);
    if (usable) {
      // Changes the file only: `installed` keeps what was read before, and the checks below work
      // on that. A failure here is logged and does not stop the install.
      complete_forge_client_json(profile_path, full);
      if (uses_forgewrapper(installed) && forgewrapper_libs_missing(installed)) {
        launcher_log_write("Forge: профиль устарел (Prism/зависимости), переустановка…");
      } else {
        TRY(place_forgewrapper_installer(app, client, root, libraries, full, cancel));
        // Cached by now; files it carries come back if the libraries folder lost them.
        const fs::path cached = TRY(download_forge_installer(full, root, client, app, cancel));
        TRY(take_installer_carried_libraries(cached, installed, libraries));
        launcher_log_write("Установка Forge " + id + " (ассеты и библиотеки)");
        return profile_path;
      }
    }
  }

  std::optional<fs::path> installer;
  json merged = TRY(forge_profile_document(road, client, full, game, installer));

  // The merged document may carry the id of its source; the file is stored under this id, so the
  // two are made equal.
  if (merged.is_object()) merged["id"] = id;
  rewrite_forge_libraries(merged, full);
  if (!profile_path.has_parent_path()) return fail("Некорректный путь к Forge version.json");
  std::error_code ec;
  fs::create_directories(profile_path.parent_path(), ec);
  if (ec) return fail(io_error_text(ec));
  TRY(core::write_file_atomic(profile_path, core::dump_pretty(merged)));
  if (auto copied = copy_file_replacing(official_jar, forge_jar); !copied)
    return fail("Не удалось скопировать client.jar " + game + " → Forge " + id + ": " +
                copied.error());
  if (installer) TRY(take_installer_carried_libraries(*installer, merged, libraries));

  const json written_profile = TRY(read_document(profile_path));
  // Read back from disk with its parent merged in, so the Java check and the library test judge
  // the profile as it was stored.
  const json written = TRY(resolve_inherited_version(root, written_profile));
  const JavaChoice java =
      TRY(check_java_for_install(app, client, road.settings, id, written, "install", cancel));

  // Unlike the check at the top, only the client of exactly this build counts here; a jar in
  // another version folder does not spare the run.
  if (!has_universal_forge_library(written) && !is_full_client_jar(client_jar)) {
    // After the catalogue path the installer has not been set yet; after the Maven path this asks
    // for the same cache file.
    installer = TRY(download_forge_installer(full, root, client, app, cancel));
    InstallerRunOptions run;
    run.cancel = cancel;
    // The installer works in `home` because client_jar lies under home/libraries, where the next
    // check looks for it.
    TRY(run_loader_installer(app, java.executable, *installer, home, "Forge", run));
    // An installer that exits 0 without the patched client has not installed anything usable.
    TRY(check_installer_output(*installer, home, client_jar, "Forge"));
    TRY(place_forgewrapper_installer(app, client, root, libraries, full, cancel));
  }
  return profile_path;
}

}  // namespace vorn
