#pragma once
// The one road by which a game version becomes playable: install_version checks the id, reports
// the start and the end on the progress bus and dispatches by the id's suffix; the official flow
// fetches the version document (checked against the listing), its parents and the client jar;
// every flow ends with the common tail that merges, checks Java and prepares the files.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/http.h"
#include "core/result.h"
#include "launcher/launcher_settings.h"
#include "launcher/official_vanilla.h"
#include "launcher/operation_cancel.h"
#include "launcher/version_merge.h"

namespace vorn {

// A second install of the same id waits for the first and then finds its files in place.
Result<void> install_version(AppHandle& app, std::string_view version_id,
                             const HomePersist& settings);
Result<void> dispatch_version_install(AppHandle& app, std::string_view version_id,
                                      const HomePersist& settings);

// Version document (checked against the listing), parents, then the client jar; the jar and the
// document land only once both are complete, the listing record last, so a half-finished
// update is never taken as current. With full_install on, continues with the common tail.
Result<void> install_vanilla_profile(AppHandle& app, const core::http::Client& client,
                                     const HomePersist& settings, std::string_view version_id,
                                     bool full_install);

// Every parent the document names is in the game folder (missing ones fetched from the listing).
Result<void> install_parent_profile(const VersionJson& child, AppHandle& app,
                                    const core::http::Client& client,
                                    const VersionManifest& manifest,
                                    const std::optional<std::string>& minecraft_directory);

// The official base version of a loader version has its document and jar (no tail).
Result<void> ensure_base_vanilla_installed(AppHandle& app, const HomePersist& settings,
                                           std::string_view base_id);

// The common tail of every install flow.
Result<void> finish_version_install(AppHandle& app, const HomePersist& settings,
                                    std::string_view version_id,
                                    const std::filesystem::path& version_json_path);

// "DE-Radarede/<version>".
std::string install_user_agent();

}  // namespace vorn
