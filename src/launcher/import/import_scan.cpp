/*
 * Answers the scans that begin with the player: a picked folder is read in ever looser ways until
 * one finds something, and an empty library gets a count of what the full scan finds. Both ways
 * lead through the shared registration, so what they find can be imported by id afterwards.
 */
#include "launcher/import/import_scan.h"

#include "core/fs_util.h"
#include "launcher/import/importer.h"
#include "launcher/import/sources/import_source.h"
#include "launcher/instances/instance_library.h"
#include "launcher/instances/transfer_prefs.h"

namespace vorn {

namespace fs = std::filesystem;

Result<std::vector<FoundInstance>> scan_picked_folder(const fs::path& folder) {
  if (!core::is_dir_following(folder)) return fail("Папка не найдена");
  for (const auto& source : list_import_sources()) {
    auto found = source->list_instances(folder);
    if (!found.empty()) return register_found_instances(std::move(found));
  }
  if (auto plain = find_game_folder(folder)) return register_found_instances({std::move(*plain)});
  // A folder that can't be listed counts as having no sub-folders and ends in the "nothing found"
  // error.
  std::vector<FoundInstance> found;
  for (const fs::path& sub : list_subfolders(folder).value_or(std::vector<fs::path>{}))
    if (auto plain = find_game_folder(sub)) found.push_back(std::move(*plain));
  if (found.empty()) return fail("В этой папке не нашёл сборок Minecraft");
  return register_found_instances(std::move(found));
}

Result<std::uint32_t> count_import_offer() {
  if (load_transfer_prefs().import_offer_seen) return 0u;
  const LibraryView library = TRY(list_instance_rows());
  if (!library.rows.empty()) return 0u;
  std::uint32_t count = 0;
  for (const FoundInstance& f : scan_other_launchers()) count += !f.imported;
  return count;
}

}  // namespace vorn
