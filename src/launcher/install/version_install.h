#pragma once
// The one road by which a game version becomes playable. Each head checks the id,
// reports the start and the end on the progress bus, resolves the game folder once and runs the
// flow the id's suffix names (official, Fabric, Quilt, Forge, NeoForge); the flow leaves the
// version document in the game folder, and the common tail then merges it, checks Java and
// prepares the files, once. The flows never come back here.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/cancel.h"
#include "core/result.h"
#include "launcher/base/job_context.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/operation_cancel.h"
#include "launcher/versions/version_merge.h"
#include "launcher/versions/version_road.h"

namespace vorn {

// The three heads check the id once and differ only in whose cancel they follow. Until its last
// step an install marks its version unfinished (version_install_unfinished).

// What an install leaves: the merged version document and how many asset objects the server
// did not give (the game starts without them; the next preparation asks for them again).
struct InstalledVersion {
  VersionJson merged;
  std::uint32_t skipped_assets = 0;
};

// The player's own install, a job of its own: begins an operation (clears the shared cancel
// flag, so a cancel given to an earlier job is forgotten) and stops when the flag rises. A
// second install of the same id waits for the first and then finds its files in place.
Result<void> begin_version_install(AppHandle& app, std::string_view version_id,
                                   const HomePersist& settings);
// The same, answering what the install left.
Result<InstalledVersion> begin_version_install_reported(AppHandle& app, std::string_view version_id,
                                                        const HomePersist& settings);

// What a caller may ask of an install besides the id.
struct InstallRequest {
  core::CancelToken cancel;
  // The loader build the caller needs (a modpack names the one it was made with): installed
  // when the version has none yet or an older one; a newer installed build is kept, as other
  // instances of the version may rely on it.
  std::optional<std::string> loader_version;
  // The game folder the caller resolved already (a modpack that measured its room there);
  // else the one the settings name.
  std::optional<std::filesystem::path> game_folder;
};
// The install inside a caller's job (a modpack): under the request's cancel, leaving the shared
// flag as it is. Answers what the install left.
Result<InstalledVersion> install_version_under(AppHandle& app, std::string_view version_id,
                                               const HomePersist& settings,
                                               const InstallRequest& request);

// The install as one stage of a longer road (a launch whose version is missing): the same
// reports, under the road's cancel and in its game folder, leaving the shared flag as it is.
// Answers the merged version document, so the road need not merge it again.
Result<InstalledVersion> install_version_on(const VersionRoad& road, std::string_view version_id);

// The flow for the id's suffix, then the common tail.
Result<InstalledVersion> dispatch_version_install(
    const VersionRoad& road, std::string_view version_id,
    const std::optional<std::string>& loader_version = {});

// The official flow with both files downloaded again (a re-release the player took), then the
// common tail.
Result<void> reinstall_official_version(const VersionRoad& road, std::string_view version_id);

// The common tail of every flow: the document the flow left, merged; Java; the version's files.
// Answers the merged document.
Result<InstalledVersion> finish_version_install(const VersionRoad& road,
                                                std::string_view version_id,
                                                const std::filesystem::path& version_json_path);

}  // namespace vorn
