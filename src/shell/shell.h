#pragma once
// The desktop shell: one frameless GTK window with the web view that shows the embedded
// interface, its URI schemes, the script bridge, the tray icon and native dialogs. It is what
// the back end knows as AppHandle and what the window rules know as WindowBackend.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/app_handle.h"
#include "core/result.h"
#include "launcher/app/main_window.h"
#include "shell/tray.h"

namespace vorn::shell {

struct ShellOptions {
  std::filesystem::path webview_dir;  // the web view's user-data folder
  bool automation = false;            // started by WebKitWebDriver
};

class Shell final : public AppHandle, public WindowBackend {
 public:
  Shell() = default;
  ~Shell() override;

  // Builds the hidden window and its web view (UI thread).
  Result<void> create_window(const ShellOptions& options);
  // Builds the tray icon from the menu; failures leave the launcher without one.
  Result<void> create_tray(const std::vector<TrayMenuItem>& menu);
  // Fits the window to its monitor's work area, centres, shows and focuses it.
  void fit_show_and_focus();
  // The window was destroyed (its last close went through).
  void window_destroyed();
  // The window got covered or minimised (on) or came back (off): the page hears
  // "window-visibility" {visible} whenever the player's view of it changes (UI thread).
  enum Unseen : unsigned { Covered = 1, Minimised = 2 };
  void window_seen_change(Unseen why, bool on);
  // Runs the event loop; the exit code asked for.
  int run();

  // AppHandle
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void window_show() override;
  void window_hide() override;
  void window_unminimize() override;
  void window_focus() override;
  bool window_visible() override { return visible_.load(); }
  void exit(int code) override;
  void tray_set_menu(const std::vector<TrayMenuItem>& items) override;
  std::optional<std::string> pick_folder(const FolderPickTexts& texts) override;

  // WindowBackend
  bool main_window_exists() override { return window_ != nullptr; }
  bool show_window() override;
  void hide_window() override;
  void unminimize_window() override;
  void focus_window() override;
  void minimize_window() override;
  bool tray_exists() override { return tray_ != nullptr; }
  void set_tray_visible(bool visible) override;
  bool tray_host_present() override { return tray_ && tray_->host_present(); }
  void quit(int code) override;
  bool post_to_ui(std::function<void()> task) override;
  std::size_t game_count() override;
  void log(std::string_view line) override;

  // Runs the task on the UI thread: at once when already there, else queued; dropped after
  // the loop has ended.
  void on_ui(std::function<void()> task);
  bool shutting_down() const { return shutting_down_.load(); }

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  // Pieces wired up by the other files of the shell.
  void register_schemes(WebKitWebContext* context);
  void install_bridge(WebKitUserContentManager* manager);
  bool on_page_origin() const;
  bool run_plugin_command(const std::string& name, const nlohmann::json& args,
                          nlohmann::json& answer, std::string& error);
  void show_script_dialog(const std::string& kind, const std::string& message,
                          WebKitScriptMessageReply* reply, JSCContext* context);

  // The last button press on the page, for moves and resizes the page asks for.
  struct Press {
    int button = 1;
    int x_root = 0, y_root = 0;
    guint32 time = GDK_CURRENT_TIME;
  } last_press;

 private:
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::unique_ptr<Tray> tray_;
  std::atomic<bool> visible_{false};
  std::atomic<bool> shutting_down_{false};
  int exit_code_ = 0;
  bool automation_ = false;
  unsigned unseen_ = 0;  // Unseen bits
  GMainLoop* loop_ = nullptr;
};

// Where the web view paints. On a machine without a GPU render node the only OpenGL is a
// software rasteriser: WebKit's GPU painting then runs emulated shaders, slower than painting on
// the CPU, and its first frame waits seconds for them to compile. A choice already made in the
// environment stays. It sets the environment the web processes start with, so it runs first,
// before any other thread.
void choose_painting();

// The embedded interface's origin; the page's address is kAppOrigin + "/".
inline constexpr const char* kAppScheme = "vorn";
inline constexpr const char* kAppOrigin = "vorn://app";

}  // namespace vorn::shell
