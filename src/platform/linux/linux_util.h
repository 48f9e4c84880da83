#pragma once
// Small helpers shared by the Linux platform files.
#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vorn::platform::detail {

// Closes an fd and sets it to -1 (no-op for -1).
void close_fd(int& fd);
// Writes everything, retrying on EINTR and short writes; false with errno set.
bool write_all(int fd, std::string_view data);
// Reads a whole small file; nullopt with errno set.
std::optional<std::string> read_small_file(const std::filesystem::path& path);
// Writes through a sibling temporary file, fsync and rename; the file gets `mode`.
Result<void> write_file_atomic_posix(const std::filesystem::path& path, std::string_view data,
                                     unsigned mode);
// Creates a folder with its parents; the last one gets `mode` (0700 for private folders).
Result<void> make_private_dir(const std::filesystem::path& dir);

// Runs `start` on a private main context and iterates it until `done` is true or the time-out
// passes; on time-out the cancellable is cancelled and the context drained. False on time-out.
bool run_with_timeout(std::chrono::milliseconds timeout, GCancellable* cancel, const bool& done,
                      const std::function<void()>& start);

// A session-bus connection of our own when DBUS_SESSION_BUS_ADDRESS names one; nullptr
// otherwise or after the time-out. The caller unrefs it.
GDBusConnection* session_bus(std::chrono::milliseconds timeout);

}  // namespace vorn::platform::detail
