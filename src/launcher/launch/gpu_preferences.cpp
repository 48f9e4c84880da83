/*
 * Keeps the graphics choice for Java executables in two places: a per-user platform value, which
 * decides the environment a game gets, and a JSON list of paths, which remembers whose values can
 * be withdrawn. Setting writes the value and then the list; undoing walks the list, deletes the
 * values that still match and removes the file. Those two and the locked reader share one mutex,
 * while the environment lookup reads only the platform value and takes no lock.
 */
#include "launcher/launch/gpu_preferences.h"

#include <algorithm>

#include "core/json.h"
#include "launcher/base/best_effort.h"
#include "launcher/base/storage.h"
#include "platform/platform.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> list_path() {
  auto settings = settings_dir();
  if (!settings) return std::nullopt;
  return *settings / "gpu_preferences.json";
}

// NVIDIA's render offload variables only mean something where NVIDIA's driver is installed;
// elsewhere __GLX_VENDOR_LIBRARY_NAME=nvidia would leave the game without OpenGL.
bool nvidia_driver_present() {
  std::error_code ec;
  return fs::exists("/proc/driver/nvidia/version", ec);
}

}  // namespace

std::mutex& gpu_preferences_mutex() {
  // Allocated once and never destroyed, so a thread still running while the program exits can lock
  // it.
  static auto* m = new std::mutex();
  return *m;
}

std::vector<std::string> read_gpu_preference_list() {
  std::vector<std::string> out;
  auto path = list_path();
  if (!path) return out;
  auto text = core::read_file(*path);
  if (!text) return out;
  auto doc = core::parse_json(*text);
  if (!doc || !doc->is_array()) return out;
  return core::json_string_list(*doc);
}

Result<void> set_gpu_preference(const fs::path& java) {
  std::lock_guard lock(gpu_preferences_mutex());
  const std::string name = java.string();
  // The value comes first: if it cannot be written, the function returns before the list records a
  // path that has nothing to undo.
  TRY(platform::user_value_set(kGpuPreferenceSection, name, kGpuHighPerformanceValue));
  // The reader that takes no lock is needed here, since std::mutex is not recursive and this
  // function already holds it.
  auto list = read_gpu_preference_list();
  // A repeated launch with the same Java leaves the file as it is.
  if (std::find(list.begin(), list.end(), name) != list.end()) return {};
  list.push_back(name);
  auto path = list_path();
  if (!path) return fail(settings_dir().error());
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return fail(io_error_text(ec));
  return core::save_json_atomic(*path, nlohmann::json(list));
}

std::map<std::string, std::string> gpu_offload_env(const fs::path& java) {
  std::map<std::string, std::string> env;
  auto value = platform::user_value_get(kGpuPreferenceSection, java.string());
  if (!value || *value != kGpuHighPerformanceValue) return env;
  env["DRI_PRIME"] = "1";
  if (nvidia_driver_present()) {
    env["__NV_PRIME_RENDER_OFFLOAD"] = "1";
    env["__GLX_VENDOR_LIBRARY_NAME"] = "nvidia";
  }
  return env;
}

std::vector<std::string> recorded_gpu_preferences() {
  std::lock_guard lock(gpu_preferences_mutex());
  return read_gpu_preference_list();
}

void undo_gpu_preferences() {
  std::lock_guard lock(gpu_preferences_mutex());
  auto executables = read_gpu_preference_list();
  if (executables.empty()) return;
  for (const auto& exe : executables) {
    auto value = platform::user_value_get(kGpuPreferenceSection, exe);
    if (value && *value == kGpuHighPerformanceValue)
      best_effort(platform::user_value_delete(kGpuPreferenceSection, exe),
                  "снятие выбора видеокарты для " + exe);
  }
  if (auto path = list_path()) {
    std::error_code ec;
    fs::remove(*path, ec);
  }
}

}  // namespace vorn
