// One instance's files: screenshots, worlds, the file browser and the mod files.
#include "launcher/commands/answers.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
#include "launcher/instances/instance_media.h"

namespace vorn::cmd {

// The handlers keep no state: each reads its arguments, makes one call into instance_media and
// turns the result into an answer. Listings go through list_answer, and actions with nothing to
// return through null_answer.
void register_instance_files_commands() {
  register_command("instance_screenshots", [](const Args& a, Context&) {
    return list_answer(instance_screenshots(a.trimmed("rowId")));
  });
  register_command("instance_worlds", [](const Args& a, Context&) {
    return list_answer(instance_worlds(a.trimmed("rowId")));
  });
  register_command("instance_screenshot_delete", [](const Args& a, Context&) {
    return null_answer(instance_screenshot_delete(a.trimmed("rowId"), a.trimmed("name")));
  });
  // The path is optional here, so a call with rowId alone is valid. instances_browse_open takes
  // the same argument as a required one.
  register_command("instances_browse_list", [](const Args& a, Context&) {
    return list_answer(instances_browse_list(a.trimmed("rowId"), a.opt_trimmed("relativePath")));
  });
  register_command("instances_browse_open", [](const Args& a, Context&) {
    return null_answer(instances_browse_open(a.trimmed("rowId"), a.trimmed("relativePath")));
  });
  register_command("instances_browse_reveal", [](const Args& a, Context&) {
    return null_answer(instances_browse_reveal(a.trimmed("rowId"), a.opt_trimmed("relativePath")));
  });
  register_command("instance_mods", [](const Args& a, Context&) {
    return list_answer(instance_mods(a.trimmed("rowId")));
  });
  // The return type is written out because TRY can leave the lambda early with an error, while the
  // last line returns a plain value. Both have to convert to the same Result.
  register_command("instance_mod_set_enabled", [](const Args& a, Context&) -> Result<ordered_json> {
    return TRY(
        instance_mod_set_enabled(a.trimmed("rowId"), a.trimmed("file"), a.boolean("enabled")));
  });
  register_command("instance_mods_remove", [](const Args& a, Context&) {
    return null_answer(instance_mods_remove(a.trimmed("rowId"), a.trimmed_strings("files")));
  });
}

}  // namespace vorn::cmd
