#pragma once
// The launcher log: logs/latest.log, one entry per call, each line stamped with local time.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vorn {

// Appends one entry under the log lock (archiving first when the run starts or the file is full).
// The start archives the previous run's log only when no other launcher is writing it; a
// launcher that joins a running one appends, its lines marked "[процесс <pid>] ".
void launcher_log_write(std::string_view text);

// Routes faults (core::report_fault, uncaught exceptions) into the log.
void install_panic_hook();

// A latest.log of this size or larger is archived.
inline constexpr std::uint64_t kLogRotationBytes = 8'388'608;

// One archive in the logs folder, as pruning sees it.
struct LogArchive {
  std::string name;
  std::uint64_t size = 0;
  std::chrono::system_clock::time_point time;  // from the first 19 characters (local time)
  std::filesystem::path path;
};

// The archives of a folder; every other file is left out (so pruning never touches it).
std::vector<LogArchive> list_log_archives(const std::filesystem::path& logs);
// Keeps the 3 newest; deletes the 11th and later, and of the rest those 7 days old or beyond
// the 64 MiB budget counted from the newest.
void prune_log_archives_at(const std::filesystem::path& logs,
                           std::chrono::system_clock::time_point now);
// Compresses a log into "<local time>-<n>.log.gz" beside it, under a name no other writer took.
Result<std::filesystem::path> archive_log_file(const std::filesystem::path& log);

// The line form of one entry: "[time] line\n" per line of the text, the mark (a second
// launcher's process) before each line when given.
std::string format_log_entry(std::string_view text, std::string_view stamp,
                             std::string_view mark = {});

// Lets the next entry run the one-time start again (tests only).
void launcher_log_reset_for_tests();

}  // namespace vorn
