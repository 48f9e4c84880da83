#pragma once
// The version document a loader upgrade keeps aside ("<id>.json.upgrade-old") while it
// reinstalls. An upgrade that never ended (the launcher was killed midway) leaves it there,
// and without its document the version counts as not installed: the library puts such
// documents back before it lists, unless an upgrade of that version is still at work, in this
// launcher or another.
#include <filesystem>

#include "core/file_lock.h"
#include "core/result.h"

namespace vorn {

// "<profile>.upgrade-old": where an upgrade keeps the old document while it reinstalls.
std::filesystem::path profile_aside_path(const std::filesystem::path& profile);

// Held by an upgrade from the moment it sets the document aside until it has put it back or
// let it go; other launcher processes and the listing see it.
Result<core::KeyLock> hold_profile_aside(const std::filesystem::path& profile);

// The old document back in place, over a new one an unfinished install may have written
// (the caller holds the profile, or knows no upgrade is at work).
void recover_profile_backup(const std::filesystem::path& profile);

// Every "<id>/<id>.json.upgrade-old" under the versions folder of the game folder goes back in
// place, except those an upgrade holds now.
void recover_interrupted_upgrades(const std::filesystem::path& games_root);

}  // namespace vorn
