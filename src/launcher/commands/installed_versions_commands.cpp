// Which game versions are installed in the game folder.
#include "launcher/base/launcher_settings.h"
#include "launcher/base/storage.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"

namespace vorn::cmd {

void register_installed_versions_commands() {
  register_command("launcher_installed_version_ids", [](const Args&, Context&) -> Result<json> {
    HomePersist settings = TRY(load_launcher_settings());
    auto ids = TRY(list_game_versions(settings.minecraft_directory));
    const fs::path games = TRY(games_root_dir(settings.minecraft_directory));
    // An install that did not finish is not an installed version to the player.
    std::vector<std::string> whole;
    for (auto& id : ids)
      if (!version_install_unfinished(games, id))
        whole.push_back(std::move(id));
    return json(whole);
  });

  register_command("launcher_version_installed", [](const Args& args, Context&) -> Result<json> {
    const std::string& id = args.str("versionId");
    if (id.empty()) return false;
    HomePersist settings = TRY(load_launcher_settings());
    bool installed = TRY(game_version_installed(id, settings.minecraft_directory));
    return installed && !TRY(game_version_unfinished(id, settings.minecraft_directory));
  });
}

}  // namespace vorn::cmd
