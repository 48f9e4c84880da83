#pragma once
// Applying content updates: each chosen file replaced by its newest fitting version, one at a
// time, the old file parked in .vorn/update-backup until the new one is in place and put back
// when a move fails; mods needing a newer loader are held back; the installed-content record
// follows every replacement.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/http.h"
#include "core/result.h"
#include "launcher/content/modrinth.h"

namespace vorn {

// {"updated", "blocked", "failed"}; a whole-job failure is the error (reported as
// "progress.updatesFailed").
Result<nlohmann::ordered_json> content_updates_apply(AppHandle& app, std::string_view row_id,
                                                     const std::vector<std::string>& paths);

// The loader requirement of a mod file's update (its bytes kept for a following apply), or
// null.
Result<nlohmann::ordered_json> content_update_requirement(std::string_view row_id,
                                                          std::string_view path);

// A catalogue file's bytes through the process-wide cache keyed by SHA-1 (6 files, 160 MiB).
Result<std::shared_ptr<const std::string>> fetch_file_cached(const core::http::Client& client,
                                                             const ModrinthFile& file);
// What the cache holds, oldest first (tests).
std::vector<std::string> file_bytes_cache_keys();
void clear_file_bytes_cache();

// The cache's rule: after a store, entries are dropped from the front while there are 7 or
// more, or 2 to 6 holding more than 160 MiB.
struct CachedBytes {
  std::string sha1;
  std::shared_ptr<const std::string> bytes;
};
void store_file_bytes(std::vector<CachedBytes>& cache, CachedBytes entry);

// The moves of a replacement go through this (rename semantics: 0 or the errno); tests make
// one fail.
using FileMove =
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;
void set_update_file_move_for_tests(FileMove move);

}  // namespace vorn
