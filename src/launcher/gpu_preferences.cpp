#include "launcher/gpu_preferences.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "core/json.h"
#include "launcher/storage.h"
#include "platform/platform.h"

namespace vorn {

namespace {

std::mutex g_mutex;

Result<std::filesystem::path> list_path() {
  auto dir = TRY(settings_dir());
  return dir / "gpu_preferences.json";
}

std::vector<std::string> read_list_locked() {
  std::vector<std::string> out;
  auto path = list_path();
  if (!path) return out;
  auto text = core::read_file(*path);
  if (!text) return out;
  auto parsed = core::parse_json(*text);
  if (!parsed || !parsed->is_array()) return out;
  for (const auto& v : *parsed)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// NVIDIA's render offload variables only mean something where NVIDIA's GLX library is
// installed; elsewhere __GLX_VENDOR_LIBRARY_NAME=nvidia would leave the game without OpenGL.
bool nvidia_driver_present() {
  std::error_code ec;
  return std::filesystem::exists("/proc/driver/nvidia/version", ec);
}

}  // namespace

Result<void> set_gpu_preference(const std::filesystem::path& java) {
  std::lock_guard lock(g_mutex);
  const std::string name = java.string();
  TRY(platform::user_value_set(kGpuPreferenceSection, name, kGpuHighPerformance));
  auto list = read_list_locked();
  if (std::find(list.begin(), list.end(), name) != list.end()) return {};
  list.push_back(name);
  auto path = TRY(list_path());
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail(io_error_text(ec));
  return core::save_json_atomic(path, nlohmann::json(list));
}

std::map<std::string, std::string> gpu_offload_env(const std::filesystem::path& java) {
  std::map<std::string, std::string> env;
  auto value = platform::user_value_get(kGpuPreferenceSection, java.string());
  if (!value || *value != kGpuHighPerformance) return env;
  env["DRI_PRIME"] = "1";
  if (nvidia_driver_present()) {
    env["__NV_PRIME_RENDER_OFFLOAD"] = "1";
    env["__GLX_VENDOR_LIBRARY_NAME"] = "nvidia";
  }
  return env;
}

std::vector<std::string> recorded_gpu_preferences() {
  std::lock_guard lock(g_mutex);
  return read_list_locked();
}

void undo_gpu_preferences() {
  std::lock_guard lock(g_mutex);
  auto list = read_list_locked();
  if (list.empty()) return;
  for (const auto& name : list) {
    auto value = platform::user_value_get(kGpuPreferenceSection, name);
    if (value && *value == kGpuHighPerformance)
      (void)platform::user_value_delete(kGpuPreferenceSection, name);
  }
  if (auto path = list_path()) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);
  }
}

}  // namespace vorn
