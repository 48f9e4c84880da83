// Exporting an instance as a Modrinth pack or a server pack: the dialog's overview, the run,
// its cancel, and showing the written pack.
#include "launcher/commands/answers.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
#include "launcher/modpacks/export/commands.h"

namespace vorn::cmd {

void register_pack_export_commands() {
  register_command("pack_export_overview", [](const Args& a, Context&) -> Result<ordered_json> {
    return load_export_overview(a.trimmed("rowId"));
  });
  register_command("pack_export_run", [](const Args& a, Context& ctx) -> Result<ordered_json> {
    const auto settings = TRY(a.record<ExportSettings>("settings", parse_export_settings));
    return to_json(TRY(pack_export_run(ctx.app, a.trimmed("rowId"), settings)));
  });
  register_command("pack_export_cancel", [](const Args&, Context&) -> Result<ordered_json> {
    pack_export_cancel();
    return ordered_json();
  });
  register_command("pack_export_reveal", [](const Args& a, Context&) -> Result<ordered_json> {
    return null_answer(pack_export_reveal(a.trimmed("path")));
  });
}

}  // namespace vorn::cmd
