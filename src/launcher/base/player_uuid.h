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

}  // namespace vorn
