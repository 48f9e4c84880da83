// The storage screen: where the data and the game folder are, and moving the game folder.
#include "launcher/app/storage_info.h"
#include "launcher/app/storage_move.h"
#include "launcher/base/storage.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"

namespace vorn::cmd {

// Registers five commands that hand the storage work to functions elsewhere and turn their results
// into JSON answers. Moving and cancelling are separate commands: cancel takes no arguments and
// acts through two shared atomics instead of the context.
void register_storage_commands() {
  register_command("storage_info", [](const Args&, Context&) -> Result<nlohmann::ordered_json> {
    StorageInfo info = TRY(gather_storage_info());
    return storage_info_to_json(info);
  });

  register_command("storage_plan_move",
                   [](const Args& args, Context& ctx) -> Result<nlohmann::ordered_json> {
                     return storage_plan_summary(ctx.app, args.opt_trimmed("target"));
                   });

  register_command(
      "storage_move", [](const Args& args, Context& ctx) -> Result<nlohmann::ordered_json> {
        // Runs as its own task already; a job that ends abnormally answers copyFailed.
        try {
          // A failure the move returns leaves here through TRY with its own error; only a thrown
          // exception reaches the catch below.
          StorageMoveResult result = TRY(move_game_folder(ctx.app, args.opt_trimmed("target")));
          return storage_move_result_to_json(result);
        } catch (...) {
          return fail(storage_error("copyFailed"));
        }
      });

  register_command("storage_move_cancel", [](const Args&, Context&) -> Result<json> {
    // The request is raised only while a move is running, so a cancel with nothing to stop leaves
    // no flag set. The answer is null either way.
    if (storage_move_running.load()) storage_move_cancel_requested.exchange(true);
    return nullptr;
  });

  register_command("storage_pick_folder", [](const Args& a, Context& ctx) -> Result<json> {
    auto picked =
        ctx.app.pick_folder({a.opt_str("title").value_or(""), a.opt_str("accept").value_or(""),
                             a.opt_str("cancel").value_or("")});
    // Picking no folder is an answer of null, not an error.
    if (!picked) return nullptr;
    return strip_verbatim_prefix_text(*picked);
  });
}

}  // namespace vorn::cmd
