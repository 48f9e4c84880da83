/*
 * Installs a NeoForge version on top of a vanilla one: it settles on a build, fetches that build's
 * installer, writes the version document and client jar, and runs the installer if the patched
 * client is not there yet. install_neoforge_profile drives the other functions. The base version
 * has to be installed first, since its document and jar feed both the new version and the
 * installer. Build names end up in paths and addresses, so each source of one is checked with
 * is_safe_loader_version before use. A finished installation returns early, without touching the
 * installer.
 */
#include "launcher/loaders/neoforge_maven.h"

#include <algorithm>
#include <system_error>

#include "core/archive.h"
#include "core/endpoints.h"
#include "core/fs_util.h"
#include "core/json.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "launcher/java/java_resolve.h"
#include "launcher/loaders/fabric_quilt_install.h"
#include "launcher/loaders/forge_client_jar.h"
#include "launcher/loaders/loader_installer.h"
#include "launcher/loaders/loader_version.h"
#include "launcher/loaders/neoforge_meta.h"
#include "launcher/versions/vanilla_install.h"
#include "launcher/versions/version_merge.h"

namespace vorn {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A build with a "-" or "+" suffix, such as "21.1.0-beta", counts as unstable.
bool is_stable(std::string_view build) {
  return build.find_first_of("-+") == std::string_view::npos;
}

// a ranks strictly above b.
bool ranks_above(const std::string& a, const std::string& b) {
  // Stability outranks the number: a stable build beats a newer beta.
  if (is_stable(a) != is_stable(b)) return is_stable(a);
  const auto na = parse_version_numbers(a), nb = parse_version_numbers(b);
  // A build whose numbers can be read ranks above one whose numbers cannot.
  if (na.has_value() != nb.has_value()) return na.has_value();
  // The arguments are swapped because the test asks whether b's numbers are the smaller. Comparing
  // numbers puts 21.1.77 above 21.1.9, where plain text order would do the reverse.
  if (na && *na != *nb) return std::ranges::lexicographical_compare(*nb, *na);
  // Equal numbers fall back to text order, so the choice does not depend on the order of the list.
  return a > b;
}

// A build counts as installed when either of its client jars is a complete client.
bool build_complete(const fs::path& libraries, const std::string& b) {
  return is_full_client_jar(libraries / "net/neoforged/neoforge" / b /
                            ("neoforge-" + b + "-client.jar")) ||
         is_full_client_jar(libraries / "net/neoforged/minecraft-client-patched" / b /
                            ("minecraft-client-patched-" + b + ".jar"));
}

// Needs both the document and its jar, and any trouble reading them counts as "not installed",
// which leads to a fresh installation and not to an error.
std::optional<std::string> installed_build_of(const fs::path& document, const fs::path& jar) {
  if (!core::is_file_following(document) || !core::is_file_following(jar)) return std::nullopt;
  auto text = core::read_file(document);
  if (!text) return std::nullopt;
  auto doc = parse_version_document(*text);
  if (!doc) return std::nullopt;
  auto build = neoforge_installed_build(*doc);
  // The build is read from a file on disk and later becomes part of paths, so an unsuitable name
  // is dropped here.
  if (build && !is_safe_loader_version(*build)) return std::nullopt;
  return build;
}

}  // namespace

std::optional<std::string> neoforge_installed_build(const json& document) {
  return game_argument_value(document, "--fml.neoForgeVersion");
}

std::optional<std::string> choose_neoforge_build(const std::vector<std::string>& listed,
                                                 std::string_view base_version) {
  std::optional<std::string> best;
  for (const std::string& b : listed) {
    // Builds become cache file names and addresses: remote text that is not one plain name
    // ("21.1.77-/../x" reads as 21.1.77) is never a candidate.
    if (neoforge_game_version(b) != base_version || !is_safe_loader_version(b)) continue;
    if (!best || !ranks_above(*best, b)) best = b;
  }
  return best;
}

// A parse error is prefixed with the entry name, so the message tells which file in the installer
// was bad.
Result<json> read_installer_json_entry(const fs::path& installer, std::string_view entry) {
  const std::string text = TRY(
      read_installer_entry(installer, entry, "В установщике NeoForge нет " + std::string(entry)));
  auto doc = core::parse_json(text);
  if (!doc) return fail(std::string(entry) + ": " + doc.error());
  return doc;
}

// Turns the coordinate into a path below the libraries. "[a.b:c:1.2:client@zip]" loses its
// brackets, splits off "zip" and gives a/b/c/1.2/c-1.2-client.zip. Without "@" the extension is
// "jar"; without a fourth part the classifier is left out.
Result<fs::path> neoforge_patched_client(const json& install_profile, const fs::path& libraries) {
  const json* data = core::json_object(install_profile, "data");
  const json* patched = data ? core::json_object(*data, "PATCHED") : nullptr;
  auto client = patched ? core::json_opt_string(*patched, "client") : std::nullopt;
  if (!client) return fail("install_profile.json: нет data.PATCHED.client");
  const auto odd = [&] { return fail("install_profile.json: странная координата " + *client); };

  std::string_view coordinate = *client;
  while (coordinate.starts_with('[')) coordinate.remove_prefix(1);
  while (coordinate.ends_with(']')) coordinate.remove_suffix(1);
  std::string extension = "jar";
  // The extension is cut off before the split at colons, or it would stay attached to the last
  // part.
  if (const std::size_t at = coordinate.find('@'); at != std::string_view::npos) {
    extension = std::string(coordinate.substr(at + 1));
    coordinate = coordinate.substr(0, at);
  }
  std::vector<std::string> parts;
  for (std::size_t colon; (colon = coordinate.find(':')) != std::string_view::npos;) {
    parts.emplace_back(coordinate.substr(0, colon));
    coordinate.remove_prefix(colon + 1);
  }
  parts.emplace_back(coordinate);
  // Group, artifact and version are all needed to form the path.
  if (parts.size() < 3) return odd();
  std::string group = parts[0];
  std::ranges::replace(group, '.', '/');
  std::string file = parts[1] + "-" + parts[2];
  if (parts.size() >= 4 && !parts[3].empty()) file += "-" + parts[3];
  file += "." + extension;
  // The coordinate comes from a downloaded installer: it must stay inside the libraries.
  auto path = core::safe_join(libraries, group + "/" + parts[1] + "/" + parts[2] + "/" + file);
  if (!path) return odd();
  return *path;
}

// Puts the base version's document and jar under the version home, the folder the installer is
// later run on. The base version must already be installed in the game folder.
Result<void> prepare_neoforge_installer_inputs(const fs::path& game_folder,
                                               std::string_view base_version,
                                               const fs::path& version_home) {
  const fs::path folder = version_home / "versions" / std::string(base_version);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(io_error_text(ec));
  const std::pair<fs::path, fs::path> files[] = {
      {version_json_path(game_folder, base_version), version_json_path(version_home, base_version)},
      {version_jar_path(game_folder, base_version), version_jar_path(version_home, base_version)}};
  for (const auto& [from, to] : files) {
    std::error_code a, b;
    const auto from_size = fs::file_size(from, a);
    const auto to_size = fs::file_size(to, b);
    // Equal sizes count as already copied. This also avoids copying a file onto itself when both
    // folders are the same. A missing target sets its error code and so goes on to the copy.
    if (!a && !b && from_size == to_size) continue;
    if (auto copied = copy_file_replacing(from, to); !copied)
      return fail("NeoForge: не удалось подготовить " + strip_verbatim_prefix(from) +
                  " для установщика: " + copied.error());
  }
  return {};
}

Result<fs::path> install_neoforge_profile(const VersionRoad& road, const core::http::Client& client,
                                          std::string_view id_view, std::string_view base_view,
                                          const std::optional<std::string>& wanted) {
  const std::string id(id_view), base(base_view);
  AppHandle& app = road.job.app;
  const core::CancelToken cancel = road.job.cancel;
  // Comes first because the base jar is copied below and the merged document inherits from the
  // base.
  TRY(ensure_base_vanilla_installed(road, base));
  const fs::path& root = road.root;
  const fs::path document = version_json_path(root, id);
  const fs::path jar = version_jar_path(root, id);
  const fs::path base_jar = version_jar_path(root, base);
  const fs::path home = version_home_dir(root, id);
  const fs::path libraries = version_libraries_dir(root, id);
  if (cancel) return core::cancelled();

  // Read before the document is overwritten further down, which would lose the record of the
  // earlier build.
  const auto installed = installed_build_of(document, jar);
  launcher_log_write("NeoForge: ищем сборку для Minecraft " + base);
  std::string build;
  if (wanted) {
    if (!is_safe_loader_version(*wanted))
      return fail("NeoForge: недопустимая версия «" + *wanted + "»");
    // An installed build that serves the request is kept in place of the wanted one. The
    // dereference relies on loader_build_serves being true only when a build is installed.
    build = loader_build_serves(installed, wanted) ? *installed : *wanted;
  } else if (auto listed = fetch_neoforge_versions(client); !listed) {
    // When the list cannot be fetched, an installed build is enough to go on; only a first
    // installation fails here.
    if (!installed) return fail("NeoForge: не удалось получить список версий: " + listed.error());
    launcher_log_write("NeoForge: список версий недоступен (" + listed.error() +
                       "), берём установленную " + *installed);
    build = *installed;
  } else {
    auto chosen = choose_neoforge_build(*listed, base);
    if (!chosen) return fail("Для Minecraft " + base + " нет NeoForge");
    build = std::move(*chosen);
  }
  launcher_log_write("NeoForge: версия " + build);

  // The matching document is not enough: it and the jar are written before the installer runs, so
  // an interrupted installation leaves both behind. The patched client shows that the installer's
  // work is there.
  if (installed == build && build_complete(libraries, build)) {
    launcher_log_write("Установка NeoForge " + id + " (ассеты и библиотеки)");
    return document;
  }

  InstallerFetch fetch;
  fetch.url = std::string(core::endpoints::kNeoForgeMaven) + "/net/neoforged/neoforge/" + build +
              "/neoforge-" + build + "-installer.jar";
  // The build is part of the file name, so installers of different builds do not overwrite each
  // other in the cache.
  fetch.target = root / "versions" / ".neoforge-cache" / ("neoforge-" + build + "-installer.jar");
  fetch.error_prefix = "Установщик NeoForge";
  fetch.start_log = "Скачиваем установщик NeoForge " + build + "…";
  fetch.progress_key = "progress.neoforgeInstaller";
  fetch.written_log = "Установщик NeoForge записан: ";
  const fs::path installer = TRY(fetch_loader_installer(app, client, fetch, cancel));

  json version = TRY(read_installer_json_entry(installer, "version.json"));
  // The document is stored under this version's id, and the parent must be the name the base was
  // installed under, or the merge below would not find it. Anything but an object is left alone,
  // as setting a key on an array or text would throw.
  if (version.is_object()) {
    version["id"] = id;
    version["inheritsFrom"] = base;
  }
  if (!document.has_parent_path()) return fail("Некорректный путь к NeoForge version.json");
  std::error_code ec;
  fs::create_directories(document.parent_path(), ec);
  if (ec) return fail(io_error_text(ec));
  TRY(core::write_file_atomic(document, core::dump_pretty(version)));
  // The version gets a copy of the vanilla jar under its own name; installed_build_of requires
  // that file to recognise the installation next time.
  if (auto copied = copy_file_replacing(base_jar, jar); !copied)
    return fail("Не удалось скопировать client.jar " + base + " → NeoForge " + id + ": " +
                copied.error());

  // Java is chosen from the merged document, so that what the parent says counts too.
  const json merged = TRY(resolve_inherited_version(root, version));
  // Has to precede the installer run, which uses this Java executable.
  const JavaChoice java =
      TRY(check_java_for_install(app, client, road.settings, id, merged, "install", cancel));
  const json install_profile = TRY(read_installer_json_entry(installer, "install_profile.json"));
  const fs::path patched = TRY(neoforge_patched_client(install_profile, libraries));
  // A complete patched client from an earlier run makes the installer unnecessary; only the
  // document and jar above are renewed.
  if (!is_full_client_jar(patched)) {
    TRY(prepare_neoforge_installer_inputs(root, base, home));
    InstallerRunOptions run;
    run.cancel = cancel;
    TRY(run_loader_installer(app, java.executable, installer, home, "NeoForge", run));
    // The run's own success is not taken as proof; the expected patched client is checked before
    // the version is reported as installed.
    TRY(check_installer_output(installer, home, patched, "NeoForge"));
  }
  return document;
}

}  // namespace vorn
