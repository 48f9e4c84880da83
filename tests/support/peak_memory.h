#pragma once
// The most memory the process held since the last reset, for tests that show a big input is
// read within bounds (Linux's peak resident set, which /proc/self/clear_refs resets).
#include <cstdint>
#include <fstream>
#include <string>

namespace vorn::test {

inline void reset_peak_memory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// VmHWM in bytes; 0 when it cannot be read.
inline std::uint64_t peak_memory_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

inline constexpr std::uint64_t kBigInputMemoryBound = std::uint64_t{200} << 20;

}  // namespace vorn::test
