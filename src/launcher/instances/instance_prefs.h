#pragma once
// Per-instance preferences, instances/prefs.json: a map from row id to InstancePrefs. Rows at
// their defaults have no entry. Every read and every read-modify-write holds
// instance_prefs_lock.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_lock.h"
#include "core/result.h"

namespace vorn {

enum class InstanceTrack { Release, Snapshot };

struct InstancePrefs {
  bool discord_hidden = false;
  std::optional<InstanceTrack> track;
  std::optional<std::string> declined_version;
  std::optional<std::string> java_path;
  std::optional<std::uint32_t> java_min;

  bool at_defaults() const {
    return !discord_hidden && !track && !declined_version && !java_path && !java_min;
  }
  bool operator==(const InstancePrefs&) const = default;
};

using InstancePrefsMap = std::map<std::string, InstancePrefs>;

// Not re-entrant: code that holds it uses the file functions, never get/remove/change.
core::RecordMutex& instance_prefs_lock();

// The map of prefs.json; a missing, unreadable or invalid file reads as empty. Callers hold
// the lock.
InstancePrefsMap load_instance_prefs_file();
// Pretty, through prefs.tmp.json moved over the file. Callers hold the lock.
Result<void> save_instance_prefs_file(const InstancePrefsMap& prefs);

// The row's preferences, or the defaults. Never fails. The caller trims the row id.
InstancePrefs get_instance_prefs(std::string_view row_id);
// Drops the row's entry; a failed write is ignored.
void remove_instance_prefs(std::string_view row_id);
// One row's read-modify-write: the change is applied to the row's record (or the defaults),
// a record back at its defaults loses its entry, and the file is written even when nothing
// changed. A prefs.json that exists but cannot be read is set aside first, so the other rows'
// preferences are never replaced by an empty map. Answers the changed record or the write's
// error.
Result<InstancePrefs> change_instance_prefs(std::string_view row_id,
                                            const std::function<void(InstancePrefs&)>& change);

std::string_view track_text(InstanceTrack track);  // "release" or "snapshot"
// Appends the track as a JSON string ("release" with its quotes).
void track_name(InstanceTrack track, std::string& json_text);
std::optional<InstanceTrack> parse_track(std::string_view text);

// {"discordHidden": ..} then track, declinedVersion, javaPath and javaMin when set.
nlohmann::ordered_json instance_prefs_to_json(const InstancePrefs& prefs);

// The commands' work (the command trimmed the row id; empty: "Пустой id").
Result<InstancePrefs> instance_prefs_set_discord(std::string_view row_id, bool hidden);
// Forgets the row's chosen Java (javaMin stays) and logs the player's choice.
Result<void> launcher_java_reset(std::string_view row_id);

}  // namespace vorn
