/*
 * Installs a Fabric or Quilt version on top of an official one. Both entry points describe their
 * loader in a LoaderFlow table of texts and meta service calls, and install_loader_profile runs
 * the shared steps over it. It installs the base version, keeps an existing profile whose loader
 * build serves the caller, and otherwise settles on a build, fetches its profile, writes it and
 * copies the base jar. Failures travel up as Result texts. The two predicates on build versions
 * are also used by the Forge code.
 */
#include "launcher/loaders/fabric_quilt_install.h"

#include <filesystem>
#include <functional>
#include <system_error>

#include "core/json.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "launcher/loaders/fabric_meta.h"
#include "launcher/loaders/loader_version.h"
#include "launcher/loaders/quilt_meta.h"
#include "launcher/versions/vanilla_install.h"

namespace vorn {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr auto kProfileTimeout = std::chrono::seconds(180);

// What differs between the two loaders; the frame of the install is shared.
struct LoaderFlow {
  // Only its length is used, to cut the base version out of the id, so callers must pass an id
  // that ends with it.
  std::string_view suffix;          // "-fabric"
  std::string_view name;            // "Fabric"
  std::string_view library_prefix;  // "net.fabricmc:fabric-loader:", names the installed build
  // Checks that the loader supports the base version (Quilt asks its game list).
  std::function<Result<void>(const core::http::Client&, const std::string&)> check_base;
  std::function<Result<json>(const core::http::Client&, const std::string&)> loader_list;
  std::function<std::string(const std::string&)> not_array_text;
  std::function<std::string(const std::string&)> empty_text;
  std::function<Result<std::string>(const json&)> choose;
  std::function<Result<json>(const core::http::Client&, const std::string&, const std::string&)>
      profile;
};

// The base jar is copied beside the target and renamed over it, so a torn copy never counts
// as the loader version's jar.
Result<void> copy_jar(const fs::path& from, const fs::path& to) {
  // Staging in the target's own folder keeps the rename within one file system, where it can
  // replace the old jar in one step.
  fs::path staged = to;
  staged += ".part";
  std::error_code ec;
  fs::copy_file(from, staged, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(staged, to, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(staged, ignored);
    return fail(io_error_text(ec));
  }
  return {};
}

// The loader build a present profile was installed with.
std::optional<std::string> installed_loader_build(const fs::path& profile,
                                                  std::string_view library_prefix) {
  // An unreadable or malformed profile counts as having no known build, which sends a caller with
  // a wanted build to a fresh install instead of an error.
  auto text = core::read_file(profile);
  if (!text) return std::nullopt;
  auto doc = core::parse_json(*text);
  if (!doc) return std::nullopt;
  return library_version_by_prefix(*doc, library_prefix);
}

Result<fs::path> install_loader_profile(const VersionRoad& road, std::string_view id_view,
                                        const LoaderFlow& flow,
                                        const std::optional<std::string>& wanted) {
  const std::string id(id_view);
  // "1.21-fabric" has 11 characters and the suffix 7, so the first 4 remain: "1.21".
  const std::string base = id.substr(0, id.size() - flow.suffix.size());
  const std::string name(flow.name);

  // Comes first, as the base jar is the source of the copy at the end; it also runs when the
  // loader profile is kept.
  TRY(ensure_base_vanilla_installed(road, base));
  const ProfileFiles files = profile_files(road.root, id);
  const fs::path& profile_path = files.document;
  const fs::path& jar_path = files.jar;
  const fs::path base_jar = version_jar_path(road.root, base);

  if (files.present()) {
    const auto installed = installed_loader_build(profile_path, flow.library_prefix);
    if (loader_build_serves(installed, wanted)) {
      launcher_log_write("Установка " + name + " " + id + " (ассеты и библиотеки)");
      return profile_path;
    }
    // Reached only with a wanted build, since loader_build_serves answers true without one, so
    // `*wanted` holds a value here. The "?" shows when no build could be read from the profile.
    launcher_log_write(name + " " + id + ": loader " + installed.value_or("?") +
                       " старше нужного " + *wanted + ", ставлю " + *wanted);
  }

  launcher_log_write(name + ": профиль для " + base);
  const core::http::Client client = install_http_client(kProfileTimeout, road.job.cancel);
  // Fabric leaves this function empty and goes straight on; calling an empty std::function would
  // throw.
  if (flow.check_base) TRY(flow.check_base(client, base));

  std::string loader;
  if (wanted) {
    loader = *wanted;
  } else {
    const json list = TRY(flow.loader_list(client, base));
    if (!list.is_array()) return fail(flow.not_array_text(base));
    // `choose` may look at the first element at once, which an empty array does not have.
    if (list.empty()) return fail(flow.empty_text(base));
    loader = TRY(flow.choose(list));
  }
  // Wanted and chosen builds both pass here before the text goes into the profile's address.
  if (!is_safe_loader_version(loader))
    return fail(name + ": недопустимая версия loader «" + loader + "»");

  const json profile = TRY(flow.profile(client, base, loader));
  if (!profile_path.has_parent_path()) return fail("Некорректный путь к " + name + " version.json");
  std::error_code ec;
  fs::create_directories(profile_path.parent_path(), ec);
  if (ec) return fail(io_error_text(ec));
  TRY(core::write_file_atomic(profile_path, core::dump_pretty(profile)));

  if (auto copied = copy_jar(base_jar, jar_path); !copied)
    return fail("Не удалось скопировать client.jar " + base + " → " + name + " " + id + ": " +
                copied.error());
  return profile_path;
}

// Only the first entry counts: [{"loader":{"version":"0.16.0"}}, ...] gives "0.16.0". If that
// entry has another shape the install fails, without trying the later ones.
Result<std::string> first_fabric_loader(const json& list) {
  const json& first = list.front();
  if (first.is_object())
    if (auto loader = first.find("loader"); loader != first.end() && loader->is_object())
      if (auto v = loader->find("version"); v != loader->end() && v->is_string())
        return v->get<std::string>();
  return fail("Fabric: loader.version");
}

}  // namespace

// With "0.16.0" wanted, an installed "0.16.2" stays and "0.15.11" is replaced. An unknown
// installed build never serves a wish, while without a wish even an unknown one does.
bool loader_build_serves(const std::optional<std::string>& installed,
                         const std::optional<std::string>& wanted) {
  if (!wanted) return true;
  return installed && compare_loader_versions(*installed, *wanted) >= 0;
}

// "0.16.0+build.1" passes. A slash, space, percent sign or non-ASCII byte fails the character
// test, and ".." is refused anywhere in the text, so "1..2" fails as well.
bool is_safe_loader_version(std::string_view text) {
  if (text.empty() || text == "." || text.find("..") != std::string_view::npos) return false;
  for (unsigned char c : text) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '.' || c == '-' || c == '+' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<fs::path> install_fabric_profile(const VersionRoad& road, std::string_view version_id,
                                        const std::optional<std::string>& wanted) {
  static const LoaderFlow flow{
      .suffix = "-fabric",
      .name = "Fabric",
      .library_prefix = "net.fabricmc:fabric-loader:",
      .check_base = nullptr,
      .loader_list = [](const auto& c,
                        const std::string& b) { return fetch_fabric_loader_list(c, b); },
      .not_array_text = [](const std::string& b) { return "Fabric loader " + b + ": не массив"; },
      .empty_text = [](const std::string& b) { return "Fabric: нет loader для " + b; },
      .choose = first_fabric_loader,
      .profile = [](const auto& c, const std::string& b,
                    const std::string& l) { return fetch_fabric_profile(c, b, l); },
  };
  return install_loader_profile(road, version_id, flow, wanted);
}

Result<fs::path> install_quilt_profile(const VersionRoad& road, std::string_view version_id,
                                       const std::optional<std::string>& wanted) {
  static const LoaderFlow flow{
      .suffix = "-quilt",
      .name = "Quilt",
      .library_prefix = "org.quiltmc:quilt-loader:",
      .check_base = [](const core::http::Client& c, const std::string& b) -> Result<void> {
        // Runs only when a profile is about to be fetched: a kept Quilt profile is not checked
        // against the game list again.
        const auto games = TRY(fetch_quilt_versions(c));
        if (!games.contains(b)) return fail("Quilt не поддерживает версию: " + b);
        return {};
      },
      .loader_list = [](const auto& c,
                        const std::string& b) { return fetch_quilt_loader_list(c, b); },
      .not_array_text = [](const std::string& b) { return "Quilt loader " + b + ": не массив"; },
      .empty_text = [](const std::string& b) { return "Для " + b + " нет сборок quilt-loader"; },
      .choose = pick_quilt_loader,
      .profile = [](const auto& c, const std::string& b,
                    const std::string& l) { return fetch_quilt_profile(c, b, l); },
  };
  return install_loader_profile(road, version_id, flow, wanted);
}

}  // namespace vorn
