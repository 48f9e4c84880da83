/*
 * Keeps events, shell calls and the last tray menu under one mutex, so back-end threads can report
 * while a test reads. The readers return copies, and emit wakes the threads blocked in
 * wait_for_event.
 */
#include "support/fake_app.h"

#include <chrono>

#include "launcher/base/console_bus.h"

namespace vorn::test {

FakeApp::~FakeApp() {
  console_bus_detach(*this);
}

void FakeApp::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  RecordedEvent ev{std::string(event), payload};
  std::function<void(const RecordedEvent&)> hook;
  {
    std::lock_guard lock(m_);
    events_.push_back(ev);
    // The hook is copied under the lock but called after its release, so it may call events() or
    // the other readers without deadlocking. By then the event is already recorded.
    hook = on_event;
  }
  cv_.notify_all();
  if (hook) hook(ev);
}

void FakeApp::record(std::string call) {
  {
    std::lock_guard lock(m_);
    calls_.push_back(std::move(call));
  }
  cv_.notify_all();
}

void FakeApp::tray_set_menu(const std::vector<TrayMenuItem>& items) {
  std::lock_guard lock(m_);
  tray_ = items;
  calls_.push_back("tray");
}

std::optional<std::string> FakeApp::pick_folder(const FolderPickTexts& texts) {
  // The buttons' words are recorded only when the caller gave them.
  std::string call = "pick_folder " + texts.title;
  if (!texts.accept.empty() || !texts.cancel.empty())
    call += " [" + texts.accept + "|" + texts.cancel + "]";
  record(std::move(call));
  std::lock_guard lock(m_);
  return picked_folder;
}

std::vector<RecordedEvent> FakeApp::events() const {
  std::lock_guard lock(m_);
  return events_;
}

std::vector<RecordedEvent> FakeApp::events_named(std::string_view name) const {
  std::lock_guard lock(m_);
  std::vector<RecordedEvent> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

std::vector<std::string> FakeApp::calls() const {
  std::lock_guard lock(m_);
  return calls_;
}

std::vector<TrayMenuItem> FakeApp::tray_menu() const {
  std::lock_guard lock(m_);
  return tray_;
}

bool FakeApp::wait_for_event(std::string_view name, int count, int timeout_ms) const {
  std::unique_lock lock(m_);
  // Counts from the first recorded event, not from the start of the wait: with count 2 and one
  // such event already there, one more is enough.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    int n = 0;
    for (const auto& e : events_)
      if (e.name == name) ++n;
    return n >= count;
  });
}

}  // namespace vorn::test
