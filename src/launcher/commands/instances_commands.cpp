// The instance library commands: the listing, copies, favourites and categories, the
// per-instance preferences, and playing a row.
#include "launcher/commands/answers.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
#include "launcher/instances/instance_copies.h"
#include "launcher/instances/instance_library.h"
#include "launcher/instances/instance_prefs.h"
#include "launcher/launch/instance_launch.h"
#include "launcher/launch/vanilla_launch.h"

namespace vorn::cmd {

// A copy is made from a sourceVersionId, while rename, delete, favourites, preferences and launch
// address a library row by rowId. The commands that create a copy or a category answer with the
// new entry, and those that only change or remove one mostly answer through null_answer.
void register_instances_commands() {
  register_command("instances_list", [](const Args&, Context&) -> Result<ordered_json> {
    return library_view_to_json(TRY(list_instance_rows()));
  });
  register_command("instances_create_copy", [](const Args& a, Context&) -> Result<ordered_json> {
    // The row is unwrapped before it is serialized, so a failed copy returns its error and
    // instance_row_to_json sees only a finished row.
    auto row = TRY(instances_create_copy(a.trimmed("sourceVersionId"), a.trimmed("label"),
                                         a.opt_trimmed("nick")));
    return instance_row_to_json(row);
  });
  register_command("instances_rename_copy", [](const Args& a, Context&) {
    return null_answer(instances_rename_copy(a.trimmed("rowId"), a.trimmed("label")));
  });
  register_command("instances_delete", [](const Args& a, Context&) {
    return null_answer(instances_delete(a.trimmed("rowId")));
  });
  register_command("instances_favorite_add", [](const Args& a, Context&) {
    return null_answer(instances_favorite_add(a.trimmed("rowId")));
  });
  register_command("instances_favorite_remove", [](const Args& a, Context&) {
    return null_answer(instances_favorite_remove(a.trimmed("rowId")));
  });
  register_command(
      "instances_category_create", [](const Args& a, Context&) -> Result<ordered_json> {
        return library_category_to_json(TRY(instances_category_create(a.trimmed("label"))));
      });
  register_command("instances_category_delete", [](const Args& a, Context&) {
    return null_answer(instances_category_delete(a.trimmed("categoryId")));
  });
  // Both ids are plain strings, so the compiler can't catch them being swapped. The category goes
  // first, here and in instances_category_remove_row.
  register_command("instances_category_add_row", [](const Args& a, Context&) {
    return null_answer(instances_category_add_row(a.trimmed("categoryId"), a.trimmed("rowId")));
  });
  register_command("instances_category_remove_row", [](const Args& a, Context&) {
    return null_answer(instances_category_remove_row(a.trimmed("categoryId"), a.trimmed("rowId")));
  });

  // An empty row id is not refused here: it reads as a row without preferences.
  register_command("instance_prefs_get", [](const Args& a, Context&) -> Result<ordered_json> {
    return instance_prefs_to_json(get_instance_prefs(a.trimmed("rowId")));
  });
  // Answers with the preferences that the setter returns, in the same JSON form as
  // instance_prefs_get, so the window can show the result without a second request.
  register_command("instance_prefs_set_discord",
                   [](const Args& a, Context&) -> Result<ordered_json> {
                     return instance_prefs_to_json(
                         TRY(instance_prefs_set_discord(a.trimmed("rowId"), a.boolean("hidden"))));
                   });
  register_command("launcher_java_reset", [](const Args& a, Context&) {
    return null_answer(launcher_java_reset(a.trimmed("rowId")));
  });

  // The row is checked before the nick, so when both are missing the player is told about the row
  // first. Either failure returns before instances_launch_row is called and nothing has started.
  register_command("instances_launch_row", [](const Args& a, Context& ctx) -> Result<ordered_json> {
    const std::string row = TRY(a.chosen("rowId", "Не выбрана сборка"));
    const std::string nick = TRY(a.chosen("nick", "Не выбран ник"));
    // The server and its name are optional and are passed on as they came. launch_answer also
    // shapes the reply of minecraft_launch_vanilla, so the window reads both kinds of launch in
    // one way.
    return launch_answer(instances_launch_row(ctx.app, row, nick, a.opt_trimmed("server"),
                                              a.opt_trimmed("serverName")));
  });
}

}  // namespace vorn::cmd
