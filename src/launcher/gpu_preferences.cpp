/*
 * Keeps track of the executables given a GPU preference in the user's settings, and takes those
 * preferences back.
 */
#include "launcher/gpu_preferences.h"

#include "core/json.h"
#include "launcher/storage.h"
#include "platform/platform.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> list_path() {
  auto settings = settings_dir();
  if (!settings) return std::nullopt;
  return *settings / "gpu_preferences.json";
}

}  // namespace

// Never deleted, so it stays usable while static objects are being destroyed at exit.
std::mutex& gpu_preferences_mutex() {
  static auto* m = new std::mutex();
  return *m;
}

// Takes no lock: undo_gpu_preferences already holds the mutex, which is not recursive. An
// unreadable list counts as empty.
std::vector<std::string> read_gpu_preference_list() {
  std::vector<std::string> out;
  auto path = list_path();
  if (!path) return out;
  auto text = core::read_file(*path);
  if (!text) return out;
  auto doc = core::parse_json(*text);
  if (!doc || !doc->is_array()) return out;
  for (const auto& item : *doc)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

void undo_gpu_preferences() {
  std::lock_guard lock(gpu_preferences_mutex());
  auto executables = read_gpu_preference_list();
  if (executables.empty()) return;
  for (const auto& exe : executables) {
    auto value = platform::user_value_get(kGpuPreferenceSection, exe);
    // A value changed since then is left alone.
    if (value && *value == kGpuHighPerformanceValue)
      (void)platform::user_value_delete(kGpuPreferenceSection, exe);
  }
  if (auto path = list_path()) {
    std::error_code ec;
    fs::remove(*path, ec);
  }
}

}  // namespace vorn
