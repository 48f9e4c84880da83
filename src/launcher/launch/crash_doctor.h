#pragma once
// The crash doctor: a game that ended with a non-zero exit code is examined (its output tail,
// the crash report it wrote, the JVM's fatal error file, the instance's mods and installed
// content), the finding is kept as the pending diagnosis and sent as "game-crashed", and the
// dialog's fixes act on it: a Java floor for the row, a broken runtime removed, a mod file
// deleted, a missing mod installed from the catalogue.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/result.h"
#include "launcher/launch/crash_rules.h"
#include "launcher/launch/ended_game.h"

namespace vorn {

// Keys in their fixed order, absent values as null.
nlohmann::ordered_json serialize_crash_diagnosis(const CrashDiagnosis& d);

// The pending diagnosis: a new finding replaces it; the commands copy or clear it.
std::optional<CrashDiagnosis> pending_crash();
void store_pending_crash(CrashDiagnosis diagnosis);
void clear_pending_crash();

// What the rules look at for a game that ended: its tail, the newest crash report written since
// it started, its hs_err_pid<pid>.log, the mods and the installed-content record.
CrashEvidence gather_crash_evidence(const EndedGame& ended);

// The exit watcher's hand-off for a non-zero exit: diagnose, keep, log, clear the progress
// strip and send "game-crashed".
void examine_crashed_game(AppHandle& app, const EndedGame& ended);

// The fixes (the command trims their texts). Each empties the pending diagnosis when it succeeds,
// also when it had nothing to do; a failing one keeps it.
Result<void> doctor_fix_java(std::string_view row_id);
Result<void> doctor_remove_mod_file(std::string_view row_id, std::string_view file_name);

// The catalogue's install of one project (a slug or an id) into the row, as a content install
// does, with its required dependencies: none when the catalogue has no such project or it is
// not a mod, else the installed project's id. The command body that sees the catalogue hands
// it in.
using DoctorModInstaller = std::function<Result<std::optional<std::string>>(
    const std::string& row_id, const std::string& project)>;

// The catalogue projects tried for a mod id, in order: the built-in table's, then the id with
// "_" as "-".
std::vector<std::string> doctor_mod_candidates(std::string_view mod_id);
// Each candidate through the installer until one is a mod of the catalogue. Refused while the
// row's game runs; "Не нашёл мод «<id>» на Modrinth" when no candidate is a mod there.
Result<std::string> doctor_install_mod(std::string_view row_id, std::string_view mod_id,
                                       const DoctorModInstaller& install);

}  // namespace vorn
