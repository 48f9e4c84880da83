/*
 * Holds the walk that sources share unless they override it, the list of sources, and the fallback
 * for plain game folders. list_instances drives a source's own read_instance and instance_dirs,
 * using list_subfolders to reach the folders one level down. The results come in a stable order
 * because sub-folders are sorted by name.
 */
#include "launcher/import/sources/import_source.h"

#include <algorithm>

#include "core/fs_util.h"
#include "launcher/import/foreign_files.h"
#include "launcher/import/sources/atlauncher.h"
#include "launcher/import/sources/curseforge.h"
#include "launcher/import/sources/modrinth_app.h"
#include "launcher/import/sources/official.h"
#include "launcher/import/sources/prism.h"

namespace vorn {

namespace fs = std::filesystem;

std::vector<FoundInstance> ImportSource::list_instances(const fs::path& folder) const {
  if (auto self = read_instance(folder)) return {std::move(*self)};
  // The first directory that yields an instance ends the search, so overlapping choices such as
  // root/instances and root don't mix their results. One that can't be listed, or holds no
  // instance, just passes the turn to the next.
  for (const fs::path& dir : instance_dirs(folder)) {
    auto subs = list_subfolders(dir);
    if (!subs) continue;
    std::vector<FoundInstance> found;
    for (const fs::path& sub : *subs)
      if (auto one = read_instance(sub)) found.push_back(std::move(*one));
    if (!found.empty()) return found;
  }
  return {};
}

std::vector<std::unique_ptr<ImportSource>> list_import_sources() {
  std::vector<std::unique_ptr<ImportSource>> out;
  out.push_back(std::make_unique<OfficialSource>());
  out.push_back(std::make_unique<PrismFamilySource>(PrismFamilySource::prism()));
  out.push_back(std::make_unique<PrismFamilySource>(PrismFamilySource::multimc()));
  out.push_back(std::make_unique<CurseForgeSource>());
  out.push_back(std::make_unique<ModrinthAppSource>());
  out.push_back(std::make_unique<AtLauncherSource>());
  return out;
}

std::optional<std::vector<fs::path>> list_subfolders(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error partway ends the walk but keeps the folders gathered so far; only a failure to open
    // the directory gives nothing.
    if (ec) break;
    const fs::path& entry = it->path();
    // A link to a folder counts as that folder wherever it points (players move instances to
    // another disk this way): it is only read, and the import writes into its own folder alone.
    if (core::is_dir_following(entry)) out.push_back(entry);
  }
  // One parent, so the names decide, byte by byte ("A" < "a" < "b").
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
  });
  return out;
}

std::optional<FoundInstance> find_game_folder(const fs::path& folder) {
  std::optional<fs::path> game;
  if (looks_like_game_folder(folder)) {
    game = folder;
  } else {
    // Tried only when the folder itself doesn't look like a game folder, and the first match wins.
    for (const char* sub : {".minecraft", "minecraft"}) {
      const fs::path candidate = folder / sub;
      if (is_dir_inside(candidate, folder) && looks_like_game_folder(candidate)) {
        game = candidate;
        break;
      }
    }
  }
  if (!game) return std::nullopt;
  // The key comes from the game folder but the name from the folder passed in, so
  // "MyPack/.minecraft" is shown as "MyPack".
  return describe_found_instance(LauncherKind::Folder, canonical_path_text(*game),
                                 last_path_component(folder), *game, empty_found_version());
}

}  // namespace vorn
