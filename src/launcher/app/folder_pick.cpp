/*
 * Asks the shell for a folder and turns a failed, cancelled or empty answer into an empty
 * optional, never an error.
 */
#include "launcher/app/folder_pick.h"

namespace vorn {

Result<std::optional<std::filesystem::path>> pick_folder(AppHandle& app,
                                                         const FolderPickTexts& texts) {
  auto picked = app.pick_folder(texts);
  if (!picked || picked->empty()) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(*picked);
}

}  // namespace vorn
