#pragma once
// The one channel through which long work shows progress in the interface's progress strip:
// "console-progress" with a phase, clamped counters, a dictionary key with parameters, the
// downloaded-byte total, and a 500 ms ticker that re-sends while bytes keep arriving (and
// sleeps while nothing is remembered).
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

void console_bus_emit_progress(AppHandle& app, std::string_view phase, std::uint32_t done,
                               std::uint32_t total, const ProgressParams& params,
                               ProgressVariant variant);
void console_bus_clear(AppHandle& app);

// message = the key's text, key = key, params = params.
ProgressParams progress_params(std::string_view key, nlohmann::json params);

// The "console-progress" payload: phase, done, total, message, variant, [key], [params], bytes.
nlohmann::ordered_json console_progress_payload(std::string_view phase, std::uint32_t done,
                                                std::uint32_t total, const ProgressParams& params,
                                                ProgressVariant variant, std::uint64_t bytes);

// Writes a text as one log entry, then releases it.
void launcher_log_write_owned(std::string text);
// "Forge: client.jar + bootstrap — ForgeBootstrap".
void log_forge_bootstrap_note();

// Forgets a report remembered for this handle and waits for a re-send in flight, so the
// handle can be destroyed (the shell's handle lives for the whole process; tests' do not).
void console_bus_detach(AppHandle& app);

// Test seams: whether the ticker thread was started in this process; whether it is asleep until
// the next report (nothing is remembered); one tick of it run by hand; and pausing the thread's
// own ticks so that a test's hand-run ticks are the only ones.
bool console_progress_ticker_started();
bool console_progress_ticker_waiting();
void console_progress_tick();
void console_progress_pause_ticker_for_tests(bool paused);

}  // namespace vorn
