#pragma once
// One other launcher the import understands: where it keeps its data on this computer and
// how its instance folders become found instances. The sources hold no state; a scan makes
// them anew.
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "launcher/import/profile.h"

namespace vorn {

class ImportSource {
 public:
  virtual ~ImportSource() = default;
  virtual LauncherKind kind() const = 0;
  // Where the launcher usually keeps its data; the paths need not exist.
  virtual std::vector<std::filesystem::path> candidate_roots() const = 0;
  // Folders at or under a root that may hold one folder per instance, most likely first.
  virtual std::vector<std::filesystem::path> instance_dirs(
      const std::filesystem::path& root) const = 0;
  // The folder read as one instance of this launcher.
  virtual std::optional<FoundInstance> read_instance(const std::filesystem::path& folder) const = 0;
  // Instances at or under a folder. The default: the folder itself when it is an instance,
  // else the first of instance_dirs whose sub-folders hold any.
  virtual std::vector<FoundInstance> list_instances(const std::filesystem::path& folder) const;
};

// Official, Prism and PolyMC, MultiMC, CurseForge, Modrinth App, ATLauncher: scan order.
std::vector<std::unique_ptr<ImportSource>> list_import_sources();

// The sub-folders of a folder (a link to a folder counts, wherever it points), sorted by their
// names' bytes; nothing when the folder can't be listed.
std::optional<std::vector<std::filesystem::path>> list_subfolders(const std::filesystem::path& dir);

// A folder no source knows, read as a plain game folder: itself, its ".minecraft" or its
// "minecraft", whichever first holds game files.
std::optional<FoundInstance> find_game_folder(const std::filesystem::path& folder);

}  // namespace vorn
