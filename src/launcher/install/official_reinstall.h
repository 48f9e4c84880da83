#pragma once
// An official re-release the player took: both files downloaded again under the same id
// (reinstall_official_version), as a job of its own.
#include <string_view>

#include "core/app_handle.h"
#include "core/result.h"
#include "launcher/base/launcher_settings.h"

namespace vorn {

// The player's "take the fresh download" as a job of its own (clears the shared cancel flag):
// refused for an empty or unsafe id and while the version runs; the declined mark is dropped
// and every step logged.
Result<void> apply_official_update(AppHandle& app, const HomePersist& settings,
                                   std::string_view base_version_id);

}  // namespace vorn
