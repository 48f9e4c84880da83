// The launcher settings as the interface reads and writes them.
#include <mutex>

#include "launcher/base/launcher_settings.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
#include "launcher/launch/gpu_preferences.h"

namespace vorn::cmd {

void register_settings_commands() {
  register_command("home_load", [](const Args&, Context&) -> Result<nlohmann::ordered_json> {
    HomePersist settings = TRY(load_launcher_settings());
    return home_persist_to_json(settings);
  });

  register_command("home_save", [](const Args& args, Context&) -> Result<json> {
    HomePersist state = TRY(args.record<HomePersist>("state", home_persist_from_json));
    bool gpu_off = false;
    {
      // One load-modify-save: a sign-in or a game-folder move saving meanwhile is not undone.
      std::lock_guard lock(launcher_settings_mutex());
      HomePersist stored = TRY(load_launcher_settings());
      // The game folder changes only through the move, which saves it itself.
      state.minecraft_directory = stored.minecraft_directory;
      TRY(save_launcher_settings(state));
      gpu_off = !state.gpu_high_performance;
    }
    if (gpu_off) undo_gpu_preferences();
    return nullptr;
  });
}

}  // namespace vorn::cmd
