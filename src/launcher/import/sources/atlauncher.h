#pragma once
// ATLauncher: one folder per instance under "instances", holding the game's files and
// instance.json.
#include "launcher/import/sources/import_source.h"

namespace vorn {

class AtLauncherSource : public ImportSource {
 public:
  LauncherKind kind() const override { return LauncherKind::ATLauncher; }
  // The Debian and AUR packages' folder, the upstream name, and the Flatpak's data folder.
  std::vector<std::filesystem::path> candidate_roots() const override;
  // root/instances, root.
  std::vector<std::filesystem::path> instance_dirs(
      const std::filesystem::path& root) const override;
  std::optional<FoundInstance> read_instance(const std::filesystem::path& folder) const override;
};

}  // namespace vorn
