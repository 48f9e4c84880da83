// The import commands: the scan of every launcher, the scan of a picked folder, the offer
// shown while the library is empty, the run and its cancel.
#include "core/json.h"
#include "launcher/app/folder_pick.h"
#include "launcher/base/storage.h"
#include "launcher/commands/answers.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
#include "launcher/import/import_scan.h"
#include "launcher/import/importer.h"

namespace vorn::cmd {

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

}  // namespace vorn::cmd
