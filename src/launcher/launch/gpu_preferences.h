#pragma once
// The graphics-adapter preference a launch sets for its Java executable (a per-user value
// "GpuPreference=2;" named by the executable's path), and its withdrawal.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vorn {

inline constexpr std::string_view kGpuPreferenceSection =
    "Software\\Microsoft\\DirectX\\UserGpuPreferences";
inline constexpr std::string_view kGpuHighPerformanceValue = "GpuPreference=2;";

// Held around every read and write of settings/gpu_preferences.json.
std::mutex& gpu_preferences_mutex();

// The recorded Java executables (a JSON array of paths); empty when the file is missing or
// unreadable. Call with the mutex held.
std::vector<std::string> read_gpu_preference_list();

// Sets the preference for a game's Java executable and records it in gpu_preferences.json.
Result<void> set_gpu_preference(const std::filesystem::path& java);

// The environment a game started with this executable gets on Linux: the offload variables
// while its preference reads high performance, else nothing.
std::map<std::string, std::string> gpu_offload_env(const std::filesystem::path& java);

// read_gpu_preference_list under the mutex.
std::vector<std::string> recorded_gpu_preferences();

// Removes every recorded executable's value that still reads "GpuPreference=2;" (a value
// changed since stays) and forgets the list by deleting gpu_preferences.json. Silent.
void undo_gpu_preferences();

}  // namespace vorn
