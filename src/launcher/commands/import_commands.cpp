#include "launcher/commands/import_commands.h"

#include "core/fs_util.h"
#include "core/json.h"
#include "launcher/app/folder_pick.h"
#include "launcher/base/storage.h"
#include "launcher/commands/answers.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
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

namespace cmd {

void register_import_commands() {
  register_command("import_scan", [](const Args&, Context&) -> Result<ordered_json> {
    return import_scan_result_json(scan_other_launchers());
  });
  register_command("import_scan_folder", [](const Args& a, Context& ctx) -> Result<ordered_json> {
    auto picked = TRY(pick_folder(ctx.app, {a.str("title"), a.opt_str("accept").value_or(""),
                                            a.opt_str("cancel").value_or("")}));
    if (!picked) return ordered_json();
    return import_scan_result_json(TRY(scan_picked_folder(*picked)));
  });
  register_command("import_offer", [](const Args&, Context&) -> Result<ordered_json> {
    return ordered_json(TRY(count_import_offer()));
  });
  register_command("import_run", [](const Args& a, Context& ctx) -> Result<ordered_json> {
    return to_json(TRY(run_import(ctx.app, a.strings("ids"))));
  });
  register_command("import_cancel", [](const Args&, Context&) -> Result<ordered_json> {
    import_cancel();
    return ordered_json();
  });
}

}  // namespace cmd
}  // namespace vorn
