#pragma once
// Moving the game folder to another folder or disk (or back to the default one): a plan, then
// one job with progress events ("storage-move-progress") and cancellation. Every refusal is
// "storage:" followed by a code.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_handle.h"
#include "core/result.h"
#include "launcher/app/storage_info.h"

namespace vorn {

struct StorageMoveJob {
  AppHandle* app = nullptr;
  std::filesystem::path current;
  std::filesystem::path target;
  bool is_default = false;
  // The current folder lies on a disk that is gone: nothing to carry, only the setting changes.
  bool current_unavailable = false;
};

// What the move carries: links are neither listed nor counted, so a copy leaves them (and what
// they lead to) behind.
struct FolderInventory {
  std::vector<std::pair<std::filesystem::path, std::uint64_t>> files;  // relative path, size
  std::vector<std::filesystem::path> folders;
  std::uint64_t total_bytes = 0;
};

struct StorageMoveResult {
  StorageInfo info;
  bool leftovers = false;
};

// In the root of a target while a copy into it runs (locked by the copy), listing what the copy
// wrote there, each path before it was made (one JSON string a line). A target that still has
// it, unlocked, holds a half-finished copy of a killed move: the plan counts it free when it
// holds nothing else, and the confirmed move takes exactly that out before it starts.
inline constexpr std::string_view kStorageMoveUnfinishedMarker = ".de-radarede-move-unfinished";

// "storage:" + code; "cancelled" is of kind cancelled, "busy" and "gameRunning" of kind busy.
Error storage_error(std::string_view code);
// The code for a failed write: a full disk or an exhausted quota is noSpace.
std::string_view write_failure_code(int err);

// Installs and launch preparation may hold this shared while they write into the game folder;
// the move holds it exclusively (and answers busy when it cannot have it).
std::shared_mutex& game_folder_mutex();

// The target comes trimmed from the command; none (the commands read a blank one so) is the
// default folder.
Result<StorageMoveJob> plan_storage_move(AppHandle& app, const std::optional<std::string>& target);
// Fails with the code noAccess.
Result<void> folder_size(const std::filesystem::path& folder, const std::filesystem::path& prefix,
                         FolderInventory& inventory);
// {target, needBytes, freeBytes, fast}.
Result<nlohmann::ordered_json> storage_plan_summary(AppHandle& app,
                                                    const std::optional<std::string>& target);

// What the move asks of the system, replaceable in tests (a rename that reports another volume,
// a volume with little room).
struct StorageMoveSeams {
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  std::function<std::optional<VolumeFree>(const std::filesystem::path&)> volume;
};

Result<StorageMoveResult> move_game_folder(AppHandle& app, const std::optional<std::string>& target,
                                           const StorageMoveSeams& seams = {});
nlohmann::ordered_json storage_move_result_to_json(const StorageMoveResult& result);

}  // namespace vorn
