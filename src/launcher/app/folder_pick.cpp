#include "launcher/app/folder_pick.h"

namespace vorn {

Result<std::optional<std::filesystem::path>> pick_folder(AppHandle& app, const std::string& title) {
  auto picked = app.pick_folder(title);
  if (!picked || picked->empty()) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(*picked);
}

}  // namespace vorn
