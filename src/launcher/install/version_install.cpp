#include "launcher/install/version_install.h"

#include <chrono>
#include <string>

#include "core/http.h"
#include "core/json.h"
#include "launcher/base/console_bus.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "launcher/java/java_resolve.h"
#include "launcher/loaders/fabric_quilt_install.h"
#include "launcher/loaders/forge_install.h"
#include "launcher/loaders/forge_maven.h"
#include "launcher/loaders/neoforge_maven.h"
#include "launcher/versions/vanilla_install.h"
#include "launcher/versions/vanilla_prepare.h"

namespace vorn {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr auto kProfileTimeout = std::chrono::seconds(180);
constexpr auto kTailTimeout = std::chrono::seconds(600);

// One install of an id at a time, in this process and across processes; a second one waits
// for the first.
VersionLocks g_install_locks("install");

// The flow the id's suffix names; answers the version document it left for the tail.
Result<fs::path> run_flow(AppHandle& app, std::string_view id, const HomePersist& settings,
                          core::CancelToken cancel, const std::optional<std::string>& loader) {
  // "-neoforge" is tested before "-forge".
  if (id.ends_with("-neoforge")) {
    const core::http::Client client = install_http_client(kTailTimeout, cancel);
    const std::string_view base = id.substr(0, id.size() - std::string_view("-neoforge").size());
    return install_neoforge_profile(app, client, settings, id, base, cancel, loader);
  }
  if (id.ends_with("-forge")) {
    const core::http::Client client = install_http_client(kTailTimeout, cancel);
    return install_forge_profile(app, client, settings, id, cancel, loader);
  }
  if (id.ends_with("-fabric")) return install_fabric_profile(app, id, settings, cancel, loader);
  if (id.ends_with("-quilt")) return install_quilt_profile(app, id, settings, cancel, loader);

  const ProfileFiles files = TRY(profile_files(id, settings.minecraft_directory));
  if (files.present()) {
    launcher_log_write("Установка версии " + std::string(id) + " (ассеты и библиотеки)");
    return files.document;
  }
  launcher_log_write("Установка версии " + std::string(id));
  const core::http::Client client = install_http_client(kProfileTimeout, cancel);
  return install_vanilla_profile(app, client, settings, id, cancel);
}

}  // namespace

Result<void> finish_version_install(AppHandle& app, const HomePersist& settings,
                                    std::string_view id, const fs::path& version_json_path,
                                    core::CancelToken cancel) {
  if (cancel) return core::cancelled();
  auto text = core::read_file(version_json_path);
  if (!text) return fail("version.json: " + text.error());
  auto parsed = parse_version_document(*text);
  if (!parsed) {
    launcher_log_write("version.json " + std::string(id) + " не читается: " + parsed.error());
    return fail(damaged_version_document_text(id));
  }
  const VersionJson doc = std::move(*parsed);
  const fs::path root = TRY(games_root_dir(settings.minecraft_directory));
  const VersionJson merged = TRY(resolve_inherited_version(root, doc));
  const core::http::Client client = install_http_client(kTailTimeout, cancel);
  TRY(check_java_for_install(app, client, settings, id, merged, "install", cancel));
  TRY(prepare_version_files(app, client, settings, id, merged, cancel,
                            forge_library_filter(merged, id, version_home_dir(root, id))));
  launcher_log_write("Установка версии " + std::string(id) + " выполнена успешно");
  return {};
}

Result<void> dispatch_version_install(AppHandle& app, std::string_view id,
                                      const HomePersist& settings, core::CancelToken cancel,
                                      const std::optional<std::string>& loader_version) {
  const fs::path document = TRY(run_flow(app, id, settings, cancel, loader_version));
  return finish_version_install(app, settings, id, document, cancel);
}

Result<void> reinstall_official_version(AppHandle& app, const HomePersist& settings,
                                        std::string_view id, core::CancelToken cancel) {
  const core::http::Client client = install_http_client(kProfileTimeout, cancel);
  const fs::path document = TRY(install_vanilla_profile(app, client, settings, id, cancel));
  return finish_version_install(app, settings, id, document, cancel);
}

Result<void> install_version(AppHandle& app, std::string_view id, const HomePersist& settings) {
  if (id.empty()) return fail("Не выбрана версия");
  TRY(check_version_id(id));
  operation_cancel_requested.exchange(false);
  return install_version(app, id, settings, operation_cancel_token());
}

Result<void> install_version(AppHandle& app, std::string_view id, const HomePersist& settings,
                             core::CancelToken cancel) {
  return install_version(app, id, settings, InstallRequest{cancel, std::nullopt});
}

Result<void> install_version(AppHandle& app, std::string_view id, const HomePersist& settings,
                             const InstallRequest& request) {
  const core::CancelToken cancel = request.cancel;
  if (id.empty()) return fail("Не выбрана версия");
  TRY(check_version_id(id));
  console_bus_emit_progress(app, "install", 0, 1, progress_params("progress.init", json::object()),
                            ProgressVariant::Indeterminate);

  auto result = [&]() -> Result<void> {
    const VersionLockGuard held = TRY(g_install_locks.acquire(id, cancel));
    return dispatch_version_install(app, id, settings, cancel, request.loader_version);
  }();
  // A request the cancel ended fails inside a stage, under that stage's own words.
  if (!result && cancel.requested()) result = core::cancelled();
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
