#pragma once
// The system's folder picker, through the desktop shell's dialog component.
#include <filesystem>
#include <optional>
#include <string>

#include "core/app_handle.h"
#include "core/result.h"

namespace vorn {

// Opens the picker with these texts and waits for the player: the folder exactly as the
// picker gives it, or nothing when the player closed it without choosing. Blocking.
Result<std::optional<std::filesystem::path>> pick_folder(AppHandle& app,
                                                         const FolderPickTexts& texts);

}  // namespace vorn
