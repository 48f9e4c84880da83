// One instance's files: screenshots, worlds, the file browser and the mod files.
#include "launcher/commands/answers.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
#include "launcher/instances/instance_media.h"

namespace vorn::cmd {

void register_instance_files_commands() {
  register_command("instance_screenshots", [](const Args& a, Context&) {
    return list_answer(instance_screenshots(a.str("rowId")));
  });
  register_command("instance_worlds", [](const Args& a, Context&) {
    return list_answer(instance_worlds(a.str("rowId")));
  });
  register_command("instance_screenshot_delete", [](const Args& a, Context&) {
    return null_answer(instance_screenshot_delete(a.str("rowId"), a.str("name")));
  });
  register_command("instances_browse_list", [](const Args& a, Context&) {
    return list_answer(instances_browse_list(a.str("rowId"), a.opt_str("relativePath")));
  });
  register_command("instances_browse_open", [](const Args& a, Context&) {
    return null_answer(instances_browse_open(a.str("rowId"), a.str("relativePath")));
  });
  register_command("instances_browse_reveal", [](const Args& a, Context&) {
    return null_answer(instances_browse_reveal(a.str("rowId"), a.opt_str("relativePath")));
  });
  register_command("instance_mods", [](const Args& a, Context&) {
    return list_answer(instance_mods(a.str("rowId")));
  });
  register_command("instance_mod_set_enabled", [](const Args& a, Context&) -> Result<ordered_json> {
    return TRY(instance_mod_set_enabled(a.str("rowId"), a.str("file"), a.boolean("enabled")));
  });
  register_command("instance_mods_remove", [](const Args& a, Context&) {
    return null_answer(instance_mods_remove(a.str("rowId"), a.strings("files")));
  });
}

}  // namespace vorn::cmd
