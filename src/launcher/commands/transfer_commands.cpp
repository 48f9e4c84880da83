// The settings transfer between instances, its preview, its cancel, and the two launcher-wide
// transfer switches (controls for new instances, the dismissed import offer).
#include <chrono>

#include "launcher/base/running_games.h"
#include "launcher/commands/answers.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
#include "launcher/instances/instances.h"
#include "launcher/instances/settings_transfer.h"
#include "launcher/instances/transfer_prefs.h"

namespace vorn::cmd {

namespace {

// Connects the transfer commands to the functions that do the work, each failure going back to the
// interface through TRY. A run parses its choice first, then checks the target row, and only then
// starts. Preview takes the same two rows but no choice, and does not ask whether a game is
// running.
Result<ordered_json> transfer_run(const Args& a, Context& ctx) {
  // The arguments are all read before anything runs.
  auto choice = TRY(a.record<TransferChoice>("choice", parse_transfer_choice));
  const std::string to = a.trimmed("toRow");
  // Must come before the transfer call, so that a running target is refused while nothing has been
  // changed. Only the target is checked here, not the row copied from.
  TRY(refuse_if_instance_running(to, kTransferLabel, copy_row_folder(to)));
  auto result = TRY(run_settings_transfer(ctx.app, a.trimmed("fromRow"), to, choice,
                                          std::chrono::system_clock::now()));
  return to_json(result);
}

Result<ordered_json> transfer_preview(const Args& a, Context&) {
  auto preview = TRY(preview_settings_transfer(a.trimmed("fromRow"), a.trimmed("toRow")));
  return to_json(preview);
}

}  // namespace

void register_transfer_commands() {
  register_command("transfer_run", transfer_run);
  register_command("transfer_preview", transfer_preview);
  register_command("transfer_cancel", [](const Args&, Context&) -> Result<ordered_json> {
    // Takes no row or id, so the caller cannot name which transfer it means.
    transfer_cancel();
    return ordered_json();
  });
  register_command("transfer_prefs", [](const Args&, Context&) -> Result<ordered_json> {
    return transfer_prefs_to_json(load_transfer_prefs());
  });
  register_command(
      "transfer_set_copy_controls", [](const Args& a, Context&) -> Result<ordered_json> {
        // Answers the preferences in the same form as transfer_prefs, so one reader serves both.
        return transfer_prefs_to_json(TRY(transfer_set_copy_controls(a.boolean("enabled"))));
      });
  register_command("import_offer_dismiss", [](const Args&, Context&) -> Result<ordered_json> {
    TRY(import_offer_dismiss());
    return ordered_json();
  });
}

}  // namespace vorn::cmd
