#pragma once
// The one channel through which long work shows progress in the interface's progress strip:
// "console-progress" with a phase, clamped counters, a dictionary key with parameters, the
// downloaded-byte total, and a 500 ms ticker that re-sends while bytes keep arriving.
#include <atomic>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.h"

namespace vorn {

enum class ProgressVariant { Determinate, Indeterminate, Success, Error };

struct ProgressParams {
  std::string message;
  nlohmann::json params;           // null: no parameters
  std::optional<std::string> key;  // "progress.*"
};

// Every byte received by downloads is added here; never reset.
extern std::atomic<std::uint64_t> downloaded_bytes_total;

void console_bus_emit_progress(AppHandle& app, std::string_view phase, std::uint32_t done, std::uint32_t total,
                               const ProgressParams& params, ProgressVariant variant);
void console_bus_clear(AppHandle& app);

// message = the key's text, key = key, params = params.
ProgressParams progress_params(std::string_view key, nlohmann::json params);

}  // namespace vorn
