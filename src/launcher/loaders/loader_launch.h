#pragma once
// What a launch does for the mod loader of its version once the class path is assembled: for
// Forge the thin-client clean-up, the ForgeWrapper or bootstrap start and the Forge class path;
// for the other ids the duplicate-library rules. The launch calls it once and builds its
// command line from the document and list it leaves.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/cancel.h"
#include "core/http.h"
#include "core/result.h"

namespace vorn {

// merged: the merged version document (its main class and JVM arguments may change);
// classpath: the libraries in preparation order followed by the client jar.
Result<void> prepare_loader_launch(AppHandle& app, const core::http::Client& client,
                                   const std::filesystem::path& game_folder,
                                   std::string_view version_id, nlohmann::json& merged,
                                   std::vector<std::filesystem::path>& classpath,
                                   core::CancelToken cancel);

// A document with an "arguments" object whose JVM arguments never name the class path (a
// legacy profile merged into the list form) gets the legacy JVM defaults in front of them, so
// it never starts without its class path.
void ensure_legacy_jvm_arguments(nlohmann::json& merged);

}  // namespace vorn
