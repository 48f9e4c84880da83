/*
 * Sends progress events to the interface and remembers the latest unfinished report, so that a
 * detached ticker thread can send it again once the downloaded-byte total has moved. Reports and
 * ticks share g_state under g_state_mutex, and events go out after that lock is released. A
 * success or error report or a clear empties the state, as does detaching its handle, and the
 * ticker then sleeps until the next report.
 */
#include "launcher/base/console_bus.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/json.h"
#include "launcher/base/launcher_log.h"

namespace vorn {

std::atomic<std::uint64_t> downloaded_bytes_total{0};

namespace {

struct Remembered {
  // Not owned: console_bus_detach must run before the handle is destroyed, or a tick could use a
  // dangling pointer.
  AppHandle* app = nullptr;
  nlohmann::ordered_json payload;
};

std::mutex g_state_mutex;
std::optional<Remembered> g_state;
// Told when a report is remembered; with nothing remembered the ticker waits for it. Never
// destroyed: the detached ticker may still be waiting on it while the process exits.
std::condition_variable& g_remembered_cv = *new std::condition_variable;
bool g_ticker_waiting = false;  // under g_state_mutex
// Held by the ticker for the whole of one tick, so detaching a handle can wait for it.
std::mutex g_tick_mutex;
std::once_flag g_ticker_once;
std::atomic<bool> g_ticker_started{false};
std::atomic<bool> g_ticker_paused{false};

constexpr auto kTickPeriod = std::chrono::milliseconds(500);

std::string_view variant_text(ProgressVariant v) {
  switch (v) {
    case ProgressVariant::Determinate:
      return "determinate";
    case ProgressVariant::Indeterminate:
      return "indeterminate";
    case ProgressVariant::Success:
      return "success";
    case ProgressVariant::Error:
      return "error";
  }
  return "determinate";
}

void emit_console_progress_event(AppHandle& app, const nlohmann::ordered_json& payload) {
  try {
    app.emit("console-progress", payload);
  } catch (...) {
    // A failed delivery is not the reporter's problem.
  }
}

// Called for each remembered report; call_once makes the first one start the only thread.
void start_ticker() {
  std::call_once(g_ticker_once, [] {
    g_ticker_started.store(true);
    std::thread([] {
      while (true) {
        {
          // Nothing remembered: no tick can send anything before the next report.
          std::unique_lock lock(g_state_mutex);
          g_ticker_waiting = true;
          g_remembered_cv.wait(lock, [] { return g_state.has_value(); });
          g_ticker_waiting = false;
        }
        // The caller has already sent the new report itself, so the first repeat comes at least
        // one period later. The sleep holds no lock.
        std::this_thread::sleep_for(kTickPeriod);
        if (!g_ticker_paused.load()) console_progress_tick();
      }
    }).detach();
  });
}

}  // namespace

nlohmann::ordered_json console_progress_payload(std::string_view phase, std::uint32_t done,
                                                std::uint32_t total, const ProgressParams& params,
                                                ProgressVariant variant, std::uint64_t bytes) {
  // Raised before done is clamped, so 5 of 0 comes out as 1 of 1.
  if (total == 0) total = 1;
  if (done > total) done = total;
  nlohmann::ordered_json p = nlohmann::ordered_json::object();
  p["phase"] = std::string(phase);
  p["done"] = done;
  p["total"] = total;
  p["message"] = params.message;
  p["variant"] = std::string(variant_text(variant));
  if (params.key) p["key"] = *params.key;
  // Null leaves the member out. Other values pass through text, which turns json into
  // ordered_json.
  if (!params.params.is_null())
    p["params"] = core::parse_ordered_json_or_discarded(params.params.dump());
  p["bytes"] = bytes;
  return p;
}

void console_bus_emit_progress(AppHandle& app, std::string_view phase, std::uint32_t done,
                               std::uint32_t total, const ProgressParams& params,
                               ProgressVariant variant) {
  std::uint64_t bytes = downloaded_bytes_total.load();
  auto payload = console_progress_payload(phase, done, total, params, variant, bytes);
  bool remembered =
      variant == ProgressVariant::Determinate || variant == ProgressVariant::Indeterminate;
  {
    std::lock_guard lock(g_state_mutex);
    if (remembered)
      g_state = Remembered{&app, payload};
    else
      g_state.reset();
  }
  // The state is set before the notify and the ticker tests it under the lock, so a report made
  // before the ticker starts waiting is not missed.
  if (remembered) {
    start_ticker();
    g_remembered_cv.notify_one();
  }
  emit_console_progress_event(app, payload);
}

void console_bus_clear(AppHandle& app) {
  {
    std::lock_guard lock(g_state_mutex);
    g_state.reset();
  }
  try {
    app.emit("console-progress-clear", nullptr);
  } catch (...) {
  }
}

ProgressParams progress_params(std::string_view key, nlohmann::json params) {
  return ProgressParams{std::string(key), std::move(params), std::string(key)};
}

void console_progress_tick() {
  // Taken before g_state_mutex and held through the send, so that console_bus_detach can wait for
  // an event in flight.
  std::lock_guard tick(g_tick_mutex);
  std::uint64_t bytes = downloaded_bytes_total.load();
  AppHandle* app = nullptr;
  nlohmann::ordered_json payload;
  {
    std::lock_guard lock(g_state_mutex);
    if (!g_state || g_state->payload["bytes"].get<std::uint64_t>() == bytes) return;
    // Storing the new total keeps the next tick silent unless more bytes arrive.
    g_state->payload["bytes"] = bytes;
    app = g_state->app;
    // Copied so that the send runs without g_state_mutex and reports from other threads need not
    // wait for it.
    payload = g_state->payload;
  }
  emit_console_progress_event(*app, payload);
}

void console_bus_detach(AppHandle& app) {
  {
    std::lock_guard lock(g_state_mutex);
    if (g_state && g_state->app == &app) g_state.reset();
  }
  // Waits for a tick that copied the pointer before the reset above; later ticks no longer find
  // it. With the order reversed, a new tick could pick the handle up in between. A handler run by
  // a tick must not call this, since the mutex is not recursive.
  std::lock_guard tick(g_tick_mutex);
}

bool console_progress_ticker_started() {
  return g_ticker_started.load();
}

bool console_progress_ticker_waiting() {
  std::lock_guard lock(g_state_mutex);
  return g_ticker_waiting;
}

void console_progress_pause_ticker_for_tests(bool paused) {
  g_ticker_paused.store(paused);
  // A tick that began before the pause finishes before this returns.
  std::lock_guard tick(g_tick_mutex);
}

void launcher_log_write_owned(std::string text) {
  launcher_log_write(text);
}

void log_forge_bootstrap_note() {
  launcher_log_write("Forge: client.jar + bootstrap — ForgeBootstrap");
}

}  // namespace vorn
