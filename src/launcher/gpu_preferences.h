#pragma once
// The graphics-adapter preference of the game's Java: the per-user value the launch sets for the
// executable ("GpuPreference=2;", high performance), the list of executables it set it for
// (settings/gpu_preferences.json), and the offload variables that make it count on Linux.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vorn {

inline constexpr std::string_view kGpuPreferenceSection =
    "Software\\Microsoft\\DirectX\\UserGpuPreferences";
inline constexpr std::string_view kGpuHighPerformance = "GpuPreference=2;";

// Sets the preference for the executable and records it in gpu_preferences.json.
Result<void> set_gpu_preference(const std::filesystem::path& java);

// The environment a game started with this executable gets: the offload variables while its
// preference reads high performance, else nothing.
std::map<std::string, std::string> gpu_offload_env(const std::filesystem::path& java);

// The recorded executables (empty when the file is missing or unreadable).
std::vector<std::string> recorded_gpu_preferences();

// Removes every recorded value that still reads "GpuPreference=2;" (a value changed by hand
// stays) and deletes gpu_preferences.json. Silent.
void undo_gpu_preferences();

}  // namespace vorn
