#pragma once
// POSIX file helpers, written once: whole reads and writes on a descriptor (retried over short
// counts and interrupts), whole files by path, the atomic replace of a file, and kind checks
// that never throw.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vorn::core {

// Writes everything; false with errno set when a write failed.
bool write_all(int fd, std::string_view bytes);
// One read, retried while interrupted: the byte count, 0 at the end, -1 with errno set.
ssize_t read_some(int fd, void* buffer, std::size_t size);
// Appends everything up to the end of fd to out; false with errno set.
bool read_all(int fd, std::string& out);

// Whole file as bytes; the I/O error text on failure.
Result<std::string> read_file(const std::filesystem::path& path);

// Writes bytes to a sibling temporary file, flushes it (fsync) and renames it over path,
// creating the parent folders. tmp_name, when given, is the temporary file's exact name in the
// same folder (e.g. "manifest.tmp.json"; a leftover of that name is overwritten); otherwise
// "<name>.<pid>.<n>.tmp", unique per call, so concurrent writers of one target never share a
// temporary file (writers in this process that share a given tmp_name take turns). On any
// failure the temporary file is removed, the target is untouched, and the error is the system
// text, "Is a directory (os error 21)". A tmp_name with a "/" is refused (EINVAL text).
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               std::string_view tmp_name = {});
// Removes the temporary files "<name>.<pid>.<n>.tmp" that writers of path left when they were
// killed mid-write (their process is gone); a live writer's file stays.
void remove_leftover_tmp_files(const std::filesystem::path& path);
// The process that wrote a file named by its pid has ended (a pid that cannot be asked about
// counts as alive).
bool writer_gone(pid_t pid);
// The same for a file only its owner may read: 0600 whatever the umask, from the first byte.
Result<void> write_private_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// What the path names, links followed; false when it cannot be told.
bool exists_following(const std::filesystem::path& path);
bool is_dir_following(const std::filesystem::path& path);
bool is_file_following(const std::filesystem::path& path);

// The canonical form of a path that exists, else the path as given.
std::filesystem::path canonical_or_given(const std::filesystem::path& path);
// Two paths name one place: compared component by component after canonical_or_given, so
// links, "." parts and doubled separators do not tell them apart.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// A path written in a document (a library path, a Maven coordinate, a recorded file name) with
// every '\\' turned into '/', so either separator reads and compares alike.
std::string forward_slashes(std::string_view path);

}  // namespace vorn::core
