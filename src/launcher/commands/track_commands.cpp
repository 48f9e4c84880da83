// The version tracking commands: a new copy that follows a track, setting or dropping a
// row's track, declining a version and switching to it.
#include <chrono>

#include "launcher/commands/answers.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
#include "launcher/instances/version_track.h"

namespace vorn::cmd {

namespace {

// Binds four commands to the instance functions, trimming row ids and versions on the way in and
// turning results into JSON or null. Two of the commands read their track through track_arg, which
// gives none both when the argument is absent and when parse_track gives none, so its callers
// cannot tell the two cases apart.
std::optional<InstanceTrack> track_arg(const Args& a, std::string_view key) {
  auto text = a.opt_str(key);
  return text ? parse_track(*text) : std::nullopt;
}

}  // namespace

void register_track_commands() {
  register_command("instances_create_tracking",
                   [](const Args& a, Context&) -> Result<ordered_json> {
                     auto row = TRY(instances_create_tracking(
                         a.trimmed("label"), a.opt_trimmed("nick"), *track_arg(a, "track")));
                     return instance_row_to_json(row);
                   });
  register_command("instances_track_set", [](const Args& a, Context&) {
    // None is passed on, not refused, which is how this same command also drops a row's track.
    return null_answer(instances_track_set(a.trimmed("rowId"), track_arg(a, "track")));
  });
  register_command("instances_track_decline", [](const Args& a, Context&) {
    return null_answer(instances_track_decline(a.trimmed("rowId"), a.trimmed("version")));
  });
  register_command("instances_track_apply", [](const Args& a, Context&) -> Result<ordered_json> {
    auto applied = TRY(instances_track_apply(a.trimmed("rowId"), a.trimmed("version"),
                                             std::chrono::system_clock::now()));
    return to_json(applied);
  });
}

}  // namespace vorn::cmd
