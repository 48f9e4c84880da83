#pragma once
// Readies an installed version for a start: its folders, the merge, the asset index and
// objects, then libraries and natives. Run at the end of every install and before every launch,
// so what is already in place costs only file-system checks.
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/http.h"
#include "core/result.h"
#include "launcher/launcher_settings.h"
#include "launcher/version_merge.h"

namespace vorn {

// The class-path library files of the version (as install_libraries answers them).
Result<std::vector<std::filesystem::path>> prepare_version_files(AppHandle& app,
                                                                 const core::http::Client& client,
                                                                 const HomePersist& settings,
                                                                 std::string_view version_id,
                                                                 const VersionJson& document);

// "Некорректный id версии: «id»" for an id that is not one plain path component.
Result<void> check_version_id(std::string_view version_id);

}  // namespace vorn
