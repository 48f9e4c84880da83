#pragma once
// The settings transfer's one contact with the game's server list (servers.dat, uncompressed
// NBT), through the content catalogue's server list.
#include <cstdint>
#include <filesystem>

#include "core/result.h"

namespace vorn {

struct ServerListCounts {
  std::uint32_t servers = 0;  // in the source's list
  std::uint32_t fresh = 0;    // of those, addresses the target's list lacks
};
// For the transfer preview. Never fails.
ServerListCounts transfer_server_counts(const std::filesystem::path& source,
                                        const std::filesystem::path& target);

// The transfer's servers step: the source's servers whose address the target's list lacks are
// added to it; answers how many were added.
Result<std::uint32_t> transfer_servers(const std::filesystem::path& source,
                                       const std::filesystem::path& target);

}  // namespace vorn
