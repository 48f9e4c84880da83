/*
 * Lets an instance follow the latest release or snapshot. A launch compares the version it is
 * about to play with the manifest's latest by release time, and gets no question whenever it
 * should simply go on. A question ends either in a decline, which stores the refused version in
 * the row's preferences, or in an apply, which backs up a snapshot copy's worlds, rewrites the
 * version in the instances manifest and then clears the declined one. Creating a following copy
 * uses the same manifest lookup, so both agree on what is latest.
 */
#include "launcher/instances/version_track.h"

#include "core/json.h"
#include "core/runtime.h"
#include "core/unicode_text.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/running_games.h"
#include "launcher/base/storage.h"
#include "launcher/instances/instance_copies.h"
#include "launcher/instances/instance_media.h"
#include "launcher/instances/instances.h"
#include "launcher/instances/world_backup.h"
#include "launcher/versions/official_vanilla.h"
#include "launcher/versions/vanilla_install.h"

namespace vorn {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view kNoLatestText = "В списке версий Mojang нет последней версии";
constexpr std::string_view kOnlyOwnCopyText = "Следить за новыми версиями может только своя сборка";
constexpr std::string_view kNoLoaderText =
    "Следить за новыми версиями может только сборка без загрузчика модов";

// What a following copy may play: one plain folder name of an official version. Anything else
// would become the copy's version and, at the next launch, a path.
Result<void> check_tracked_version(std::string_view version) {
  if (!is_plain_version_id(version))
    return fail("Некорректный id версии: «" + std::string(version) + "»");
  if (is_loader_version_id(version)) return fail(std::string(kNoLoaderText));
  return {};
}

}  // namespace

Result<json> latest_version_for_track() {
  core::http::Client client(std::chrono::seconds(12), install_user_agent());
  return fetch_version_manifest(client);
}

Result<std::string> pick_latest_for_track(const json& manifest, InstanceTrack track) {
  const json* latest = core::json_object(manifest, "latest");
  if (!latest) return fail(std::string(kNoLatestText));
  // The track's text doubles as the key to read inside "latest".
  const json* id = core::json_member(*latest, track_text(track));
  if (!id || !id->is_string()) return fail(std::string(kNoLatestText));
  std::string text = core::trim_unicode_copy(id->get_ref<const std::string&>());
  // The id comes from a downloaded document and may end up as a folder name, so it passes the same
  // check as a version given to the apply command. The check's own message is replaced by the
  // general one.
  if (text.empty() || !check_tracked_version(text)) return fail(std::string(kNoLatestText));
  return text;
}

std::optional<core::SystemTime> version_release_time(const json& manifest,
                                                     std::string_view version_id) {
  const json* versions = core::json_array(manifest, "versions");
  if (!versions) return std::nullopt;
  for (const auto& entry : *versions) {
    const json* id = core::json_member(entry, "id");
    // The id is compared exactly, without trimming. The first match decides: when its time is
    // missing or unreadable the answer is none, and later entries with the same id are not tried.
    if (!id || !id->is_string() || id->get_ref<const std::string&>() != version_id) continue;
    const json* when = core::json_member(entry, "releaseTime");
    core::SystemTime t;
    if (!when || !when->is_string() || !core::parse_rfc3339(when->get<std::string>(), t))
      return std::nullopt;
    return t;
  }
  return std::nullopt;
}

ordered_json track_question_to_json(const TrackQuestion& q) {
  ordered_json j;
  j["status"] = "needsTrackUpdate";
  j["rowId"] = q.row_id;
  j["current"] = q.current;
  j["latest"] = q.latest;
  j["track"] = track_text(q.track);
  j["hasMods"] = q.has_mods;
  j["backupWorlds"] = q.backup_worlds;
  return j;
}

std::optional<TrackQuestion> tracking_question(std::string_view row_id, const std::string& current,
                                               const std::filesystem::path& game_dir,
                                               const InstancePrefs& prefs) {
  if (!prefs.track) return std::nullopt;
  auto manifest = latest_version_for_track();
  if (!manifest) {
    launcher_log_write("Сборка " + std::string(row_id) + ": не узнать последнюю версию (" +
                       manifest.error() + ") — запускаю " + current);
    return std::nullopt;
  }
  auto latest = pick_latest_for_track(*manifest, *prefs.track);
  // Declining silences one version, not the track: after A was declined, the question comes back
  // as soon as the manifest names B as latest. With nothing declined, the last comparison is
  // false.
  if (!latest || *latest == current || *latest == prefs.declined_version) return std::nullopt;
  auto latest_time = version_release_time(*manifest, *latest);
  if (!latest_time) return std::nullopt;
  // A current version the manifest cannot date is taken as older.
  auto current_time = version_release_time(*manifest, current);
  // Equal times give no question either. This keeps a copy that plays a recent snapshot but
  // follows releases from being offered an older release as an update.
  if (current_time && !(*latest_time > *current_time)) return std::nullopt;

  TrackQuestion q;
  q.row_id = std::string(row_id);
  q.current = current;
  q.latest = *latest;
  q.track = *prefs.track;
  q.has_mods = instance_has_mods(game_dir);
  // Worlds are announced for backup on the snapshot track alone, the same track for which the
  // apply command packs them. The two conditions have to change together, or the question would
  // promise something else than what happens.
  q.backup_worlds = q.track == InstanceTrack::Snapshot && list_world_folders(game_dir);
  return q;
}

std::optional<TrackQuestion> tracking_question(std::string_view row_id) {
  const std::string row(row_id);
  auto resolved = resolve_instance_row(row);
  if (!resolved) return std::nullopt;
  return tracking_question(row, resolved->source_version_id, resolved->game_dir,
                           get_instance_prefs(row));
}

Result<InstanceRow> instances_create_tracking(std::string_view label,
                                              const std::optional<std::string>& nick,
                                              InstanceTrack track) {
  auto manifest = latest_version_for_track();
  // The version is settled before anything is created, so a failed download or a manifest without
  // a usable id leaves no new instance behind. Both causes give the player the same text.
  Result<std::string> latest =
      manifest ? pick_latest_for_track(*manifest, track) : fail(manifest.error());
  if (!latest)
    return fail("Не получилось узнать последнюю версию — проверь интернет и попробуй ещё раз.");

  const NewInstanceCopy created = TRY(create_instance_copy(*latest, label, std::nullopt));
  if (auto kept = check_instance_label(nick)) {
    // The label went into the creation, but the nick is set by a second manifest update that finds
    // the copy by its new id. Without an accepted nick the copy stays as it was created.
    TRY(update_instances_manifest([&](InstancesManifest& m) -> Result<void> {
      for (auto& copy : m.copies)
        if (copy.id == created.id) {
          copy.nick = *kept;
          return {};
        }
      return fail(instance_not_found_error());
    }));
  }
  const LibraryView view = TRY(list_instance_rows());
  auto row = std::ranges::find(view.rows, created.id, &InstanceRow::row_id);
  if (row == view.rows.end()) return fail(instance_not_found_error());
  // The track is stored last, once the new copy is known to appear in the library's rows.
  TRY(change_instance_prefs(created.id, [&](InstancePrefs& p) { p.track = track; }));
  return *row;
}

Result<void> instances_track_set(std::string_view row_id, std::optional<InstanceTrack> track) {
  const std::string row(row_id);
  // Only setting a track needs an own copy without a loader. Dropping one skips these checks, so
  // the track can be removed from any row with a non-empty id.
  if (track) {
    auto copy = TRY(find_instance_copy(row));
    if (!copy) return fail(std::string(kOnlyOwnCopyText));
    if (is_loader_version_id(copy->source_version_id)) return fail(std::string(kNoLoaderText));
  }
  if (row.empty()) return fail("Пустой id");
  TRY(change_instance_prefs(row, [&](InstancePrefs& p) {
    p.track = track;
    // Choosing a track, or dropping it, forgets the earlier refusal, so a version declined before
    // can be offered again.
    p.declined_version.reset();
  }));
  return {};
}

Result<void> instances_track_decline(std::string_view row_id, std::string_view version) {
  const std::string declined(version);
  // The version is not looked up in the manifest: it is only stored, to be compared with the
  // latest id at later launches. Each decline replaces the one before.
  if (declined.empty()) return fail("Пустая версия");
  if (row_id.empty()) return fail("Пустой id");
  const std::string row(row_id);
  TRY(change_instance_prefs(row, [&](InstancePrefs& p) { p.declined_version = declined; }));
  return {};
}

ordered_json to_json(const TrackApplied& applied) {
  ordered_json j;
  j["version"] = applied.version;
  j["backup"] = core::nullable_json(applied.backup);
  return j;
}

Result<TrackApplied> instances_track_apply(std::string_view row_id, std::string_view version_text,
                                           core::SystemTime started) {
  const std::string row(row_id);
  // Held until the switch is done: a launch or a delete of the row waits its turn.
  RowBusy busy = TRY(take_row_busy(row, kTrackApplyLabel));
  // Tested after the row is taken: in the other order a game could start between the test and the
  // hold, and its worlds would be packed while it writes them.
  TRY(refuse_if_instance_running(row, kTrackApplyLabel, copy_row_folder(row)));
  const std::string version(version_text);
  if (version.empty()) return fail("Пустая версия");
  TRY(check_tracked_version(version));
  const InstancePrefs prefs = get_instance_prefs(row);
  if (!prefs.track) return fail("Эта сборка не следит за новыми версиями");
  const ResolvedRow resolved = TRY(resolve_instance_row(row));

  TrackApplied applied{version, std::nullopt};
  // A copy that follows releases, or one already on this version, is switched without a backup.
  // The archive is named after the version being left, not the new one.
  if (*prefs.track == InstanceTrack::Snapshot && version != resolved.source_version_id) {
    auto archive = core::run_blocking(
        [&] { return backup_worlds(resolved.game_dir, resolved.source_version_id, started); });
    // The manifest is still untouched here, so a failed backup leaves the copy on its old version
    // with its worlds as they were.
    if (!archive) return fail(archive.error());
    // An empty answer is a success as well: the instance had no worlds, and the result then names
    // no backup.
    if (*archive) applied.backup = strip_verbatim_prefix(**archive);
  }
  TRY(update_instances_manifest([&](InstancesManifest& m) -> Result<void> {
    for (auto& copy : m.copies)
      if (copy.id == row) {
        copy.source_version_id = version;
        return {};
      }
    return fail(instance_not_found_error());
  }));
  TRY(change_instance_prefs(row, [](InstancePrefs& p) { p.declined_version.reset(); }));
  return applied;
}

}  // namespace vorn
