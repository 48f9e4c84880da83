/*
 * Connects the settings transfer to the server list code: the preview only counts what a merge
 * would add, while the run performs the merge.
 */
#include "launcher/instances/transfer_servers.h"

#include "launcher/instances/nbt.h"

namespace vorn {

namespace fs = std::filesystem;

ServerListCounts transfer_server_counts(const fs::path& source, const fs::path& target) {
  return {static_cast<std::uint32_t>(read_servers_dat(source).size()),
          static_cast<std::uint32_t>(merge_server_lists(source, target).size())};
}

Result<std::uint32_t> transfer_servers(const fs::path& source, const fs::path& target) {
  return merge_servers_dat(source, target);
}

}  // namespace vorn
