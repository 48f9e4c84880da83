#pragma once
// Copies that follow the latest release or snapshot: the official manifest's latest ids and
// release times, the tracking question a launch asks before it prepares the game, and the
// commands that make a following copy, set or drop its track, decline a version and switch.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/timefmt.h"
#include "launcher/instances/instance_library.h"
#include "launcher/instances/instance_prefs.h"

namespace vorn {

// The official manifest, downloaded anew by a client with a 12-second time-out (or the saved
// copy when the download fails).
Result<nlohmann::json> latest_version_for_track();
// "latest" -> "release" or "snapshot", trimmed. "В списке версий Mojang нет последней версии"
// when it is missing, not a text, empty, or not a plain version id of an official version.
Result<std::string> pick_latest_for_track(const nlohmann::json& manifest, InstanceTrack track);
// The "releaseTime" of the first entry of "versions" with this exact id, as an instant.
std::optional<core::SystemTime> version_release_time(const nlohmann::json& manifest,
                                                     std::string_view version_id);

// The question of a launch when the row follows a track and a newer version was not declined.
struct TrackQuestion {
  std::string row_id;
  std::string current;
  std::string latest;
  InstanceTrack track = InstanceTrack::Release;
  bool has_mods = false;
  bool backup_worlds = false;
};
// {"status":"needsTrackUpdate","rowId",..,"current","latest","track","hasMods","backupWorlds"}
nlohmann::ordered_json track_question_to_json(const TrackQuestion& question);

// The check of a launch, once the row is resolved: none without a track, when the manifest
// cannot be had (logged, the current version is played), when the latest id is the current or
// the declined one, or when it is not strictly newer by release time.
std::optional<TrackQuestion> tracking_question(std::string_view row_id,
                                               const std::string& current_version,
                                               const std::filesystem::path& game_dir,
                                               const InstancePrefs& prefs);
// The same for a row id (resolved and its preferences read here); none for a row that cannot
// be resolved.
std::optional<TrackQuestion> tracking_question(std::string_view row_id);

// The commands, their identifier texts as the command trimmed them.
Result<InstanceRow> instances_create_tracking(std::string_view label,
                                              const std::optional<std::string>& nick,
                                              InstanceTrack track);
Result<void> instances_track_set(std::string_view row_id, std::optional<InstanceTrack> track);
Result<void> instances_track_decline(std::string_view row_id, std::string_view version);

struct TrackApplied {
  std::string version;
  std::optional<std::string> backup;  // the world archive, when one was written
};
nlohmann::ordered_json to_json(const TrackApplied& applied);
// The switch: refused while the row's game runs, and the row held busy meanwhile, so no game
// starts while the worlds are packed. A snapshot copy's worlds are backed up first (the
// archive named by `started`); then the copy plays the version and no version is declined.
Result<TrackApplied> instances_track_apply(std::string_view row_id, std::string_view version,
                                           core::SystemTime started);

inline constexpr std::string_view kTrackApplyLabel = "Обновление сборки";

}  // namespace vorn
