#pragma once
// The CurseForge app: one folder per instance holding the game's files and
// minecraftinstance.json, in the app's own folder under the home folder or in the older place
// under Documents (a copy carried over from another computer lands in the same places).
#include "launcher/import/sources/import_source.h"

namespace vorn {

class CurseForgeSource : public ImportSource {
 public:
  LauncherKind kind() const override { return LauncherKind::CurseForge; }
  // <home>/curseforge/minecraft/Instances, <home>/Documents/Curse/Minecraft/Instances, then
  // the same under the Documents folder; none without a home folder.
  std::vector<std::filesystem::path> candidate_roots() const override;
  // root/Instances, root/minecraft/Instances, root.
  std::vector<std::filesystem::path> instance_dirs(
      const std::filesystem::path& root) const override;
  std::optional<FoundInstance> read_instance(const std::filesystem::path& folder) const override;
};

}  // namespace vorn
