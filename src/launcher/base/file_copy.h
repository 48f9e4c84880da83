#pragma once
// The folder copy (plan, then copy with byte progress and cancellation) and opening a folder
// in the file manager.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "core/cancel.h"
#include "core/result.h"

namespace vorn {

struct CopyPlan {
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> entries;  // source, target
  std::uint64_t total_bytes = 0;
};

// Answers true for an entry (full path) that is to be left out; a folder leaves its subtree.
using CopyFilter = std::function<bool(const std::filesystem::path&)>;
using CopyProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Adds every regular file under source (links never followed nor copied; unreadable entries
// left out) with its target path. Fails only with core::kCancelledText.
Result<void> copy_folder_recursive(CopyPlan& plan, const std::filesystem::path& source,
                                   const std::filesystem::path& target, const CopyFilter& filter,
                                   core::CancelToken cancel);

// Copies a plan through one 1 MiB buffer, each file through a hidden ".<name>.part" beside its
// target; progress at most every 150 ms plus the first and the last report. A source that is
// no longer a regular file when it is opened (a link, a folder or a pipe put in its place) is
// left out: the answer is how many were.
Result<std::uint32_t> copy_planned_files(CopyPlan plan, core::CancelToken cancel,
                                         const CopyProgress& progress);

// Opens a folder in the file manager, creating it with its parents when it is missing.
Result<void> open_in_explorer(const std::filesystem::path& folder);

}  // namespace vorn
