#pragma once
// Readies an installed version for a start: its folders, the merge, the asset index and
// objects, the game's logging configuration, then libraries and natives. Run at the end of every
// install and before every launch, so what is already in place costs only file-system checks.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/cancel.h"
#include "core/file_lock.h"
#include "core/http.h"
#include "core/result.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/versions/library_install.h"
#include "launcher/versions/version_merge.h"
#include "launcher/versions/version_road.h"

namespace vorn {

// What a preparation leaves: the class-path library files (as install_libraries answers them,
// without the entries the filter drops) and how many asset objects the server did not give.
struct PreparedFiles {
  std::vector<std::filesystem::path> libraries;
  std::uint32_t skipped_assets = 0;
};

// The version's files from its merged document (resolve_inherited_version), in the road's game
// folder. Stops with "Отменено" when the road's cancel rises.
Result<PreparedFiles> prepare_version_files(const VersionRoad& road,
                                            const core::http::Client& client,
                                            std::string_view version_id, const VersionJson& merged,
                                            const LibraryFilter& drop = {});

// Held while a version's files are being written; the mutex outlives the hold. The file lock
// (released first) holds the version for this process against other launcher processes.
struct VersionLockGuard {
  std::shared_ptr<std::timed_mutex> mutex;
  std::unique_lock<std::timed_mutex> hold;
  core::FileLock across_processes;
};

// One holder per version id at a time within a family of locks, among the threads of this
// process and across launcher processes ("locks/<family>-<id>.lock" in the launcher folder);
// the others wait for it (so they find its files in place afterwards) and give up with
// "Отменено" when the token rises.
class VersionLocks {
 public:
  explicit VersionLocks(std::string family) : family_(std::move(family)) {}
  Result<VersionLockGuard> acquire(std::string_view version_id, core::CancelToken cancel);

 private:
  const std::string family_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<std::timed_mutex>, std::less<>> slots_;
};

// "Некорректный id версии: «id»" for an id that is not one plain path component.
Result<void> check_version_id(std::string_view version_id);

}  // namespace vorn
