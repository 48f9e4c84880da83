#include "launcher/launch/instance_launch.h"

#include "launcher/base/launcher_log.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/running_games.h"
#include "launcher/instances/controls_copy.h"
#include "launcher/instances/instance_media.h"
#include "launcher/instances/instance_prefs.h"
#include "launcher/instances/instances.h"
#include "launcher/instances/nbt.h"
#include "launcher/instances/version_track.h"
#include "launcher/launch/vanilla_launch.h"

namespace vorn {

Result<LaunchOutcome> instances_launch_row(AppHandle& app, const std::string& row,
                                           const std::string& nick,
                                           const std::optional<std::string>& server,
                                           const std::optional<std::string>& server_name) {
  // From here until the game is registered, a delete of this row waits its turn (and a second
  // Play is refused), so nothing removes the folder the game is about to start in.
  RowBusy busy = TRY(take_row_busy(row, kLaunchRowLabel));
  // The settings and the row, read once for the whole launch.
  const HomePersist settings = TRY(load_launcher_settings());
  ResolvedRow resolved = TRY(resolve_instance_row(row, settings));
  const InstancePrefs prefs = get_instance_prefs(row);
  const std::optional<InstanceCopyRecord>& copy = resolved.copy;

  // A newer version of the row's track is the player's to take before anything is prepared;
  // a row whose game runs is refused first, since it could not switch anyway. This is the
  // launch's one guard: the row stays held until its game is registered.
  TRY(refuse_if_instance_running(row, kLaunchRowLabel, resolved.game_dir));
  if (auto question = tracking_question(row, resolved.source_version_id, resolved.game_dir, prefs))
    return *question;
  copy_controls_from_last_played(resolved.game_dir, true);

  // A server picked in the catalogue joins the game's own list; the game starts either way.
  if (server)
    if (auto written = write_servers_dat(resolved.game_dir, server_name.value_or(""), *server);
        !written)
      launcher_log_write("servers.dat: " + written.error());

  LaunchRequest req;
  req.row_id = row;
  req.version_id = resolved.source_version_id;
  req.nick = nick;
  req.instance_label = copy ? copy->label : row;
  req.game_dir = resolved.game_dir;
  req.java_path = prefs.java_path;
  req.java_min = prefs.java_min;
  req.discord_hidden = prefs.discord_hidden;
  req.has_mods = instance_has_mods(resolved.game_dir);
  req.row_busy_held = true;
  req.settings = &settings;
  return launch_game(app, req);
}

}  // namespace vorn
