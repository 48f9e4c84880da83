#pragma once
// The CurseForge app: one folder per instance holding the game's files and
// minecraftinstance.json. It has no Linux app, so its instances come from a folder the
// player picks.
#include "launcher/import/sources/import_source.h"

namespace vorn {

class CurseForgeSource : public ImportSource {
 public:
  LauncherKind kind() const override { return LauncherKind::CurseForge; }
  std::vector<std::filesystem::path> candidate_roots() const override { return {}; }
  // root/Instances, root/minecraft/Instances, root.
  std::vector<std::filesystem::path> instance_dirs(
      const std::filesystem::path& root) const override;
  std::optional<FoundInstance> read_instance(const std::filesystem::path& folder) const override;
};

}  // namespace vorn
