#pragma once
// An AppHandle that records what the back end asked of the shell.
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_handle.h"

namespace vorn::test {

struct RecordedEvent {
  std::string name;
  nlohmann::ordered_json payload;
};

class FakeApp : public AppHandle {
 public:
  // Forgets the progress report the console's ticker may still hold for this handle.
  ~FakeApp() override;
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void window_show() override { record("show"), visible_ = true; }
  void window_hide() override { record("hide"), visible_ = false; }
  void window_unminimize() override { record("unminimize"); }
  void window_focus() override { record("focus"); }
  bool window_visible() override { return visible_; }
  void exit(int code) override { record("exit " + std::to_string(code)); }
  void tray_set_menu(const std::vector<TrayMenuItem>& items) override;
  std::optional<std::string> pick_folder(const FolderPickTexts& texts) override;

  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> events_named(std::string_view name) const;
  std::vector<std::string> calls() const;
  std::vector<TrayMenuItem> tray_menu() const;
  // Waits until an event of that name has arrived (count times); false after the time-out.
  bool wait_for_event(std::string_view name, int count = 1, int timeout_ms = 10000) const;

  // Answer of the next pick_folder calls.
  std::optional<std::string> picked_folder;
  // Called for every event as it arrives (the harness prints them).
  std::function<void(const RecordedEvent&)> on_event;

 private:
  void record(std::string call);
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::vector<RecordedEvent> events_;
  std::vector<std::string> calls_;
  std::vector<TrayMenuItem> tray_;
  bool visible_ = true;
};

}  // namespace vorn::test
