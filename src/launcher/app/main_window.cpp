/*
 * Decides how the main window is sized, hidden, closed and brought back, acting on the toolkit
 * only through WindowBackend. Closing and the tray's quit item set exit_after_games while games
 * run instead of ending the application; show_main_window withdraws that and posts
 * reveal_main_window to the UI thread. The last function moves an earlier web-view profile and
 * depends on none of this.
 */
#include "launcher/app/main_window.h"

#include <algorithm>
#include <string>

#include "launcher/base/running_games.h"

namespace vorn {

// Works in logical pixels. 1920x1080 at scale 1.5 is 1280x720: 86% of the width gives 1100.8,
// while 88% of the height gives 633.6 and is raised to 640. At scale 2 the area is 960x540, below
// both minimums, so the final min returns the whole area.
WindowSize fit_window(double work_width_px, double work_height_px, double scale) {
  // A zero, negative or NaN scale would spoil the divisions below, so it counts as 1.
  if (!(scale > 0) || scale != scale) scale = 1.0;
  const double lw = work_width_px / scale;
  const double lh = work_height_px / scale;
  const double tw = std::min(std::max(0.86 * lw, 1000.0), 1720.0);
  const double th = std::min(std::max(0.88 * lh, 640.0), 1080.0);
  return {std::min(lw, tw), std::min(lh, th)};
}

CloseOutcome handle_main_window_close(WindowBackend& backend, bool close_to_tray) {
  if (close_to_tray) {
    if (!backend.tray_host_present()) {
      backend.minimize_window();
      return CloseOutcome::Minimised;
    }
    backend.hide_window();
    return CloseOutcome::Hidden;
  }
  if (backend.game_count() != 0) {
    // The close becomes a pending exit: the window disappears but the process stays while games
    // run.
    exit_after_games.exchange(true);
    backend.hide_window();
    return CloseOutcome::Hidden;
  }
  return CloseOutcome::Close;
}

void handle_tray_host_change(WindowBackend& backend, bool present) {
  backend.emit("tray-host", {{"present", present}});
  // Hidden with neither a game nor a pending exit behind it: hidden to the tray.
  if (!present && backend.main_window_exists() && !backend.window_visible() &&
      !exit_after_games.load() && !hidden_for_game.load())
    backend.minimize_window();
}

void show_main_window(WindowBackend& backend) {
  // Both flags are cleared right here, before the UI thread gets its task, so a pending exit is
  // cancelled even when posting fails. The task holds the backend by reference, so the backend
  // must outlive it.
  exit_after_games.exchange(false);
  hidden_for_game.exchange(false);
  if (!backend.post_to_ui([&backend] { reveal_main_window(backend); }))
    backend.log("Окно: не получилось показать лаунчер — главный цикл не принял задачу");
}

void reveal_main_window(WindowBackend& backend) {
  if (backend.tray_exists()) backend.set_tray_visible(true);
  if (!backend.main_window_exists()) {
    backend.log("Окно: не нашёл главное окно, показать не могу");
    return;
  }
  const bool shown = backend.show_window();
  backend.unminimize_window();
  backend.focus_window();
  if (!shown) backend.log("Окно: Windows не дал показать лаунчер");
}

void handle_tray_menu_event(WindowBackend& backend, std::string_view id) {
  constexpr std::string_view kPlay = "tray-play:";
  if (id == "tray-open") {
    show_main_window(backend);
  } else if (id == "tray-quit") {
    if (backend.game_count() != 0) {
      exit_after_games.exchange(true);
      if (backend.main_window_exists()) backend.hide_window();
      if (backend.tray_exists()) backend.set_tray_visible(false);
    } else {
      backend.quit(0);
    }
  } else if (id.starts_with(kPlay)) {
    show_main_window(backend);
    // The reveal was only posted, so this event does not wait for the window to appear. The
    // payload is the id without its prefix: "tray-play:abc" sends "abc".
    backend.emit("tray-play", std::string(id.substr(kPlay.size())));
  }
}

void handle_tray_icon_activate(WindowBackend& backend) {
  show_main_window(backend);
}

// Yields, for example, window.__vornEvent && window.__vornEvent("tray-host", {"present":true}).
// The guard drops the event quietly when the page has not defined the handler, and dumping the
// name as JSON quotes and escapes it.
std::string page_event_script(std::string_view event, const nlohmann::ordered_json& payload) {
  constexpr auto kReplace = nlohmann::ordered_json::error_handler_t::replace;
  return "window.__vornEvent && window.__vornEvent(" +
         nlohmann::ordered_json(std::string(event)).dump(-1, ' ', false, kReplace) + ", " +
         payload.dump(-1, ' ', false, kReplace) + ")";
}

}  // namespace vorn

namespace vorn {

void migrate_earlier_webview(const std::filesystem::path& local_data,
                             const std::filesystem::path& user_data_dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (local_data.empty()) return;
  const fs::path old_root = local_data / kEarlierAppId;
  const fs::path old_profile = old_root / "EBWebView";
  const fs::path new_profile = user_data_dir / "EBWebView";
  // symlink_status does not follow links, so even a dangling link at the new place counts as a
  // profile and is not replaced.
  if (fs::is_directory(old_profile, ec) && !fs::exists(fs::symlink_status(new_profile, ec))) {
    fs::create_directories(user_data_dir, ec);
    if (ec) return;
    fs::rename(old_profile, new_profile, ec);
    if (ec) return;
  }
  // Deletion starts only once a profile exists at the new place; a failed move has returned above
  // with the old one untouched.
  if (fs::exists(new_profile, ec) && fs::exists(old_root, ec)) {
    fs::remove_all(old_profile, ec);
    if (ec) return;
    fs::directory_iterator it(old_root, ec);
    // The old root goes only when nothing else is left in it.
    if (!ec && it == fs::directory_iterator()) fs::remove(old_root, ec);
  }
}

}  // namespace vorn
