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
// Reads a whole small file, never through a link; nullopt with errno set.
std::optional<std::string> read_small_file(const std::filesystem::path& path);
// Creates a folder with its parents; the last one gets `mode` (0700 for private folders).
Result<void> make_private_dir(const std::filesystem::path& dir);

// Waits for one async GIO call on a private main context: start begins it with the
// cancellable, ready callback and callback data given; the callback hands its result to
// finish. On time-out the call is cancelled and given a moment to report. False when finish
// never ran.
using AsyncStart = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;
bool await_async(std::chrono::milliseconds timeout, const AsyncStart& start,
                 const std::function<void(GAsyncResult*)>& finish);

// A session-bus connection of our own when DBUS_SESSION_BUS_ADDRESS names one; nullptr
// otherwise or after the time-out. The caller unrefs it.
GDBusConnection* session_bus(std::chrono::milliseconds timeout);

}  // namespace vorn::platform::detail
