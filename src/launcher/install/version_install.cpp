#include "launcher/install/version_install.h"

#include <chrono>
#include <string>

#include "core/fs_util.h"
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
#include "launcher/versions/install_marks.h"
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
Result<fs::path> run_flow(const VersionRoad& road, std::string_view id,
                          const std::optional<std::string>& loader) {
  const core::CancelToken cancel = road.job.cancel;
  // "-neoforge" is tested before "-forge".
  if (id.ends_with("-neoforge")) {
    const core::http::Client client = install_http_client(kTailTimeout, cancel);
    const std::string_view base = id.substr(0, id.size() - std::string_view("-neoforge").size());
    return install_neoforge_profile(road, client, id, base, loader);
  }
  if (id.ends_with("-forge")) {
    const core::http::Client client = install_http_client(kTailTimeout, cancel);
    return install_forge_profile(road, client, id, loader);
  }
  if (id.ends_with("-fabric")) return install_fabric_profile(road, id, loader);
  if (id.ends_with("-quilt")) return install_quilt_profile(road, id, loader);

  const ProfileFiles files = profile_files(road.root, id);
  if (files.present()) {
    launcher_log_write("Установка версии " + std::string(id) + " (ассеты и библиотеки)");
    return files.document;
  }
  launcher_log_write("Установка версии " + std::string(id));
  const core::http::Client client = install_http_client(kProfileTimeout, cancel);
  return install_vanilla_profile(road, client, id);
}

// Until the install's last step the version, and the base it fills when it is a loader's,
// carry their unfinished marks, so that a cancelled or failed install never reads as ready. A
// version that was whole before (a repair) is not marked again.
Result<InstalledVersion> run_marked(const VersionRoad& road, std::string_view id,
                                    const std::optional<std::string>& loader) {
  InstallMarks marks(road.root, g_install_locks, road.job.cancel);
  TRY(marks.hold_own(id));
  VersionRoad marked = road;
  marked.marks = &marks;
  auto done = dispatch_version_install(marked, id, loader);
  if (!done) return done;
  TRY(marks.finish());
  return done;
}

// The install's start and end on the progress strip around the road, in the game folder given
// (a road that has it already), else the one the settings name, resolved after the start is
// shown. The install's lock is held for the whole road.
Result<InstalledVersion> run_reported(const JobContext& job, const HomePersist& settings,
                                      const std::optional<fs::path>& game_folder,
                                      std::string_view id,
                                      const std::optional<std::string>& loader) {
  job.report("progress.init");
  auto result = [&]() -> Result<InstalledVersion> {
    const VersionRoad road = game_folder ? VersionRoad{job, settings, *game_folder}
                                         : TRY(open_version_road(job, settings));
    const VersionLockGuard held = TRY(g_install_locks.acquire(id, job.cancel));
    return run_marked(road, id, loader);
  }();
  // A request the cancel ended may fail inside a stage under that stage's own words.
  if (!result && (result.error().is(ErrorKind::Cancelled) || job.cancelled()))
    result = core::cancelled();
  if (!result) {
    job.clear();
    return result;
  }
  job.report(1, 1, "progress.installDone", json{{"version", id}}, ProgressVariant::Success);
  return result;
}

Result<void> checked_id(std::string_view id) {
  if (id.empty()) return fail("Не выбрана версия");
  return check_version_id(id);
}

}  // namespace

Result<InstalledVersion> finish_version_install(const VersionRoad& road, std::string_view id,
                                                const fs::path& version_json_path) {
  TRY(road.job.check_cancel());
  VersionJson merged = TRY(load_merged_version(road.root, id, version_json_path));
  const core::http::Client client = install_http_client(kTailTimeout, road.job.cancel);
  TRY(check_java_for_install(road.job.app, client, road.settings, id, merged, "install",
                             road.job.cancel));
  const PreparedFiles files = TRY(prepare_version_files(
      road, client, id, merged, forge_library_filter(merged, id, version_home_dir(road.root, id))));
  launcher_log_write("Установка версии " + std::string(id) + " выполнена успешно");
  return InstalledVersion{std::move(merged), files.skipped_assets};
}

Result<InstalledVersion> dispatch_version_install(
    const VersionRoad& road, std::string_view id,
    const std::optional<std::string>& loader_version) {
  const fs::path document = TRY(run_flow(road, id, loader_version));
  return finish_version_install(road, id, document);
}

Result<void> reinstall_official_version(const VersionRoad& road, std::string_view id) {
  const core::http::Client client = install_http_client(kProfileTimeout, road.job.cancel);
  const fs::path document = TRY(install_vanilla_profile(road, client, id));
  TRY(finish_version_install(road, id, document));
  return {};
}

Result<void> begin_version_install(AppHandle& app, std::string_view id,
                                   const HomePersist& settings) {
  TRY(begin_version_install_reported(app, id, settings));
  return {};
}

Result<InstalledVersion> begin_version_install_reported(AppHandle& app, std::string_view id,
                                                        const HomePersist& settings) {
  TRY(checked_id(id));
  const JobContext job = begin_operation(app, "install");
  return run_reported(job, settings, std::nullopt, id, std::nullopt);
}

Result<InstalledVersion> install_version_under(AppHandle& app, std::string_view id,
                                               const HomePersist& settings,
                                               const InstallRequest& request) {
  TRY(checked_id(id));
  const JobContext job{app, request.cancel, "install"};
  return run_reported(job, settings, request.game_folder, id, request.loader_version);
}

Result<InstalledVersion> install_version_on(const VersionRoad& road, std::string_view id) {
  TRY(checked_id(id));
  // The install's own phase on the strip, whatever road it is a stage of.
  const JobContext job{road.job.app, road.job.cancel, "install"};
  return run_reported(job, road.settings, road.root, id, std::nullopt);
}

}  // namespace vorn
