#pragma once
// The official install flow: the version document (checked against the listing), its parents
// and the client jar. It leaves the document in the game folder for the pipeline's common tail
// and never runs the tail itself; the loader flows use it for their base version.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/cancel.h"
#include "core/http.h"
#include "core/result.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/versions/official_vanilla.h"
#include "launcher/versions/version_merge.h"
#include "launcher/versions/version_road.h"

namespace vorn {

// The jar and the document of a version in the game folder.
struct ProfileFiles {
  std::filesystem::path jar;
  std::filesystem::path document;
  // The jar there as any kind of file-system entry (looked at first) and the document reading
  // as a JSON object: the profile counts as installed and is neither fetched nor compared with
  // the listing. A corrupt document makes the flow fetch both again.
  bool present() const;
};

// The two paths for the id in the game folder (the jar's first).
ProfileFiles profile_files(const std::filesystem::path& game_folder, std::string_view version_id);

// Version document (checked against the listing), parents, then the client jar; the jar and the
// document land only once both are complete, the listing record last, so a half-finished
// update is never taken as current. Downloads both files even when one is present. Answers the
// document's path.
Result<std::filesystem::path> install_vanilla_profile(const VersionRoad& road,
                                                      const core::http::Client& client,
                                                      std::string_view version_id);

// Every parent the document names is in the game folder (missing ones fetched from the listing).
Result<void> install_parent_profile(const VersionJson& child, const VersionRoad& road,
                                    const core::http::Client& client,
                                    const VersionManifest& manifest);

// The official base version of a loader version has its document and jar.
Result<void> ensure_base_vanilla_installed(const VersionRoad& road, std::string_view base_id);

// "DE-Radarede/<version>".
std::string install_user_agent();
// A client of the install road: that user agent, and every request stops when the install's
// token rises.
core::http::Client install_http_client(std::chrono::seconds timeout, core::CancelToken cancel);

}  // namespace vorn
