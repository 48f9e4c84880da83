#pragma once
// Player UUIDs as the game, the sign-in services and the account file write them.
#include <string>
#include <string_view>

namespace vorn {

// The conventional offline identity: UUID version 3 of "OfflinePlayer:" + nick, the same one
// offline-mode servers compute, written as 32 lower-case hex digits.
std::string offline_uuid(std::string_view nick);
// 32 hex digits in the 8-4-4-4-12 form; any other text comes back as it is.
std::string dashed_uuid(std::string_view uuid32);
// Profile ids are stored without their dashes.
std::string uuid_without_dashes(std::string_view uuid);

// A sign-in service's profile is outside input that lands in the account file, the settings,
// folder names and the game's command line: an id (dashes removed) is 32 hexadecimal digits,
// and a name is one the game takes (1 to 16 ASCII letters, digits, "_" or "-").
bool is_profile_id(std::string_view uuid32);
bool is_profile_name(std::string_view name);

}  // namespace vorn
