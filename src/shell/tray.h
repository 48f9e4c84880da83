#pragma once
// The notification-area icon: a StatusNotifierItem on the session bus with its menu exported
// over com.canonical.dbusmenu. A host shows the menu on a right click and calls Activate on a
// left click; without a host (or a bus) the launcher simply runs without an icon. Whether a host
// is there is followed through the watcher (org.kde.StatusNotifierWatcher).
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/result.h"

namespace vorn::shell {

class Tray {
 public:
  struct Handlers {
    std::function<void(const std::string& id)> menu;  // a menu item was clicked
    std::function<void()> activate;                   // a left click on the icon
    // A StatusNotifier host came (true) or went (false); the tray starts without one.
    std::function<void(bool present)> host;
  };

  // Exports the item with the icon at each of the given sizes (the host draws the one that
  // fits); an error when there is no session bus.
  static Result<std::unique_ptr<Tray>> create(const std::vector<TrayMenuItem>& menu,
                                              const std::vector<GdkPixbuf*>& icons,
                                              Handlers handlers);
  ~Tray();

  void set_menu(const std::vector<TrayMenuItem>& menu);
  void set_visible(bool visible);
  // The watcher is on the bus and reports a registered host, so the icon is on a panel.
  bool host_present() const;

  struct Impl;

 private:
  explicit Tray(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::shell
