// Physical memory as the kernel reports it in /proc/meminfo.
#include <charconv>

#include "core/fs_util.h"
#include "platform/platform.h"

namespace vorn::platform {

// Finds the line "field:" and returns its number in bytes: "MemTotal: 16 kB" gives 16 * 1024 =
// 16384. A value without the kB unit is returned unscaled.
std::optional<std::uint64_t> meminfo_bytes(std::string_view text, std::string_view field) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Requiring the colon right after the name keeps a field from matching a longer one that
    // starts with it.
    if (!line.starts_with(field) || line.size() <= field.size() || line[field.size()] != ':')
      continue;
    line.remove_prefix(field.size() + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    std::uint64_t value = 0;
    auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (ec != std::errc()) return std::nullopt;
    std::string_view unit(p, static_cast<size_t>(line.data() + line.size() - p));
    while (!unit.empty() && unit.front() == ' ') unit.remove_prefix(1);
    if (unit.starts_with("kB")) {
      // Refuses a value whose product would wrap around 64 bits.
      if (value > UINT64_MAX / 1024) return std::nullopt;
      value *= 1024;
    }
    return value;
  }
  return std::nullopt;
}

// Returns 0 when the file or the field cannot be read, so callers must take 0 as unknown.
static std::uint64_t read_meminfo(std::string_view field) {
  auto text = core::read_file("/proc/meminfo");
  if (!text) return 0;
  return meminfo_bytes(*text, field).value_or(0);
}

std::uint64_t total_memory_bytes() {
  return read_meminfo("MemTotal");
}
std::uint64_t available_memory_bytes() {
  return read_meminfo("MemAvailable");
}

}  // namespace vorn::platform
