#pragma once
// What the back end needs of the desktop shell. The GTK shell implements it; tests use FakeApp.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

struct TrayMenuItem {
  std::string id;     // "tray-open", "tray-play", "tray-quit", "tray-recent-<rowId>"...
  std::string label;  // empty label with an empty id: a separator
  std::vector<TrayMenuItem> children;
};

// What the folder picker shows: its title and its two buttons, in the interface's language (an
// empty button text leaves the shell's own word).
struct FolderPickTexts {
  std::string title;
  std::string accept;
  std::string cancel;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event to the interface, keys in the order the payload was built. Safe from any thread.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;

  // The main window. Safe from any thread (the shell hops to the UI thread).
  virtual void window_show() = 0;
  virtual void window_hide() = 0;
  virtual void window_unminimize() = 0;
  virtual void window_focus() = 0;
  virtual bool window_visible() = 0;

  // Ends the application with this exit code.
  virtual void exit(int code) = 0;

  // Replaces the tray icon's menu.
  virtual void tray_set_menu(const std::vector<TrayMenuItem>& items) = 0;

  // Native folder picker; nullopt when the player picked nothing. Blocks the calling task.
  virtual std::optional<std::string> pick_folder(const FolderPickTexts& texts) = 0;
};

}  // namespace vorn
