#pragma once
// The main window's rules that do not depend on the toolkit: its fit to the monitor, what a
// close or the tray's items do while games run, and how the window comes back.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vorn {

inline constexpr const char* kMainWindowLabel = "main";
inline constexpr int kMainWindowWidth = 1320;
inline constexpr int kMainWindowHeight = 820;
inline constexpr int kMainWindowMinWidth = 1000;
inline constexpr int kMainWindowMinHeight = 640;

struct WindowSize {
  double width = 0;
  double height = 0;
};

// The window size for a work area given in physical pixels at a scale factor; never larger
// than the work area.
WindowSize fit_window(double work_width_px, double work_height_px, double scale);

// What the rules need of the shell. Every call runs on the UI thread, except post_to_ui.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual bool main_window_exists() = 0;
  virtual bool show_window() = 0;  // false when the toolkit refused
  virtual void hide_window() = 0;
  virtual void unminimize_window() = 0;
  virtual void focus_window() = 0;
  virtual bool window_visible() = 0;
  // Iconifies the window; a hidden one is shown iconified.
  virtual void minimize_window() = 0;
  virtual bool tray_exists() = 0;
  virtual void set_tray_visible(bool visible) = 0;
  // The tray icon is shown: a StatusNotifier host (a panel's notification area) is registered
  // with the session's watcher. Without one a window hidden to the tray could not come back.
  virtual bool tray_host_present() = 0;
  // Ends the application through the event loop.
  virtual void quit(int code) = 0;
  // Runs the task on the UI thread later; false when it could not be posted.
  virtual bool post_to_ui(std::function<void()> task) = 0;
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // game_process_count: started game processes that have not ended (not the registry's size).
  virtual std::size_t game_count() = 0;
  virtual void log(std::string_view line) = 0;
};

enum class CloseOutcome { Close, Hidden, Minimised };

// A close request of the main window (closeToTray read by the caller; false when unreadable).
// closeToTray hides the window only while a tray host shows the icon; otherwise it minimises.
CloseOutcome handle_main_window_close(WindowBackend& backend, bool close_to_tray);

// A tray host came or went (UI thread): the interface hears "tray-host" {present}, and a window
// hidden to the tray whose host went away comes back minimised.
void handle_tray_host_change(WindowBackend& backend, bool present);

// Cancels a pending exit and brings the window back (from any thread).
void show_main_window(WindowBackend& backend);
// The UI-thread half of show_main_window.
void reveal_main_window(WindowBackend& backend);

// A click on a tray menu item, by its id.
void handle_tray_menu_event(WindowBackend& backend, std::string_view id);
// A released left click on the tray icon.
void handle_tray_icon_activate(WindowBackend& backend);

// The script that hands one event to the page's listeners; the payload keeps its key order and
// text that is not valid UTF-8 is replaced rather than dropping the event.
std::string page_event_script(std::string_view event, const nlohmann::ordered_json& payload);

}  // namespace vorn

namespace vorn {

// The folder earlier versions kept their web-view profile under, in the local data folder.
inline constexpr const char* kEarlierAppId = "com.qv.launcher";

// Moves the earlier web-view profile (<local>/<earlier id>/EBWebView) into the user-data folder
// when there is no profile there yet, then removes what is left of the earlier one. Quiet:
// every failure just ends it.
void migrate_earlier_webview(const std::filesystem::path& local_data,
                             const std::filesystem::path& user_data_dir);

}  // namespace vorn
