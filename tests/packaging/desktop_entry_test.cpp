// The Debian package on a desktop: its menu entry, started the way desktops start one (GIO's
// desktop-entry launcher reading the Exec line), opens the packaged launcher's window under the
// entry's window class, and the window and the tray icon show the very pictures the package
// puts into the hicolor theme.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "packaging/packaging.h"
#include "support/network_guard.h"
#include "support/temp_home.h"

namespace vorn::test::packaging {
namespace {

// Polls `probe` every tenth of a second until it gives a value, for at most `tenths` tries.
template <class F>
auto wait_for(F probe, int tenths = 600) -> decltype(probe()) {
  for (int i = 0; i < tenths; ++i) {
    if (auto v = probe()) return v;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return probe();
}

// The tray item's IconPixmap over the session bus: (width, height, ARGB bytes in network order).
std::optional<std::map<int, Argb>> tray_icons(pid_t pid) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return std::nullopt;
  const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-1";
  GVariant* r = g_dbus_connection_call_sync(
      bus, name.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", "IconPixmap"), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  if (!r) return std::nullopt;
  GVariant* boxed = nullptr;
  g_variant_get(r, "(v)", &boxed);
  std::map<int, Argb> out;
  GVariantIter it;
  g_variant_iter_init(&it, boxed);
  gint32 w = 0, h = 0;
  GVariant* bytes = nullptr;
  while (g_variant_iter_next(&it, "(ii@ay)", &w, &h, &bytes)) {
    gsize n = 0;
    const auto* b = static_cast<const unsigned char*>(g_variant_get_fixed_array(bytes, &n, 1));
    Argb icon{w, h, {}};
    for (gsize k = 0; k + 3 < n; k += 4)
      icon.pixels.push_back(unsigned(b[k]) << 24 | unsigned(b[k + 1]) << 16 |
                            unsigned(b[k + 2]) << 8 | b[k + 3]);
    out[w] = std::move(icon);
    g_variant_unref(bytes);
  }
  g_variant_unref(boxed);
  g_variant_unref(r);
  return out;
}

void remember_pid(GDesktopAppInfo*, GPid pid, gpointer data) {
  *static_cast<pid_t*>(data) = pid;
}

TEST(DesktopEntry, PackagedMenuEntryOpensTheLauncherUnderItsClassWithTheThemeIcon) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
  const fs::path deb = built_package();
  ASSERT_FALSE(deb.empty()) << "no package in VORN_PACKAGE_DIR";

  // The tray item goes on this test's own session bus (dbus-run-session), which TempHome
  // would hide as it hides a desktop's.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string session_bus = bus ? bus : "";
  TempHome home;
  if (!session_bus.empty()) home.set_env("DBUS_SESSION_BUS_ADDRESS", session_bus);
  guard_network();  // the launcher inherits the rules that keep it off the real network
  const fs::path root = home.root() / "unpacked";
  const Outcome unpack = run({"dpkg-deb", "--extract", deb, root});
  ASSERT_EQ(unpack.code, 0) << unpack.out;
  const fs::path share = root / "usr/share";
  // As if the package were installed: its games folder on PATH (as Debian's default PATH has
  // /usr/games), its share folder among the data dirs.
  const char* path = std::getenv("PATH");
  home.set_env("PATH", (root / "usr/games").string() + ":" + (path ? path : "/usr/bin:/bin"));
  home.set_env("XDG_DATA_DIRS", share.string() + ":/usr/local/share:/usr/share");
  home.set_env("LANGUAGE", "ru");

  const std::string id = VORN_APP_ID;
  GDesktopAppInfo* entry =
      g_desktop_app_info_new_from_filename((share / "applications" / (id + ".desktop")).c_str());
  ASSERT_NE(entry, nullptr) << "the menu entry does not load, or its TryExec is not on PATH";
  const std::string wm_class = g_desktop_app_info_get_startup_wm_class(entry)
                                   ? g_desktop_app_info_get_startup_wm_class(entry)
                                   : "";
  gchar* icon_value = g_desktop_app_info_get_string(entry, "Icon");
  const std::string icon_name = icon_value ? icon_value : "";
  g_free(icon_value);

  pid_t pid = -1;
  GError* error = nullptr;
  const bool started = g_desktop_app_info_launch_uris_as_manager(
      entry, nullptr, nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
      remember_pid, &pid, &error);
  g_object_unref(entry);
  ASSERT_TRUE(started) << (error ? error->message : "");
  ASSERT_GT(pid, 0);
  struct EndLauncher {
    pid_t pid;
    ~EndLauncher() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } end{pid};

  const std::optional<X11Window> window = wait_for([&] { return x11_window_of(pid); });
  ASSERT_TRUE(window) << "the launcher's window never appeared";

  // The Exec line started the packaged program, not some other one on PATH (GIO runs it
  // through a helper that becomes the program, so this is asked once its window is there).
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec),
            fs::canonical(root / "usr/games/de-radarede"));

  // The desktop ties the window to its menu entry by the class.
  EXPECT_EQ(window->res_name, wm_class);
  EXPECT_EQ(window->res_class, wm_class);
  EXPECT_EQ(wm_class, id);

  // Every size the window offers is the theme's picture of that size, pixel for pixel.
  auto theme_icon = [&](int size) {
    const std::string dim = std::to_string(size) + "x" + std::to_string(size);
    return read_png_argb(share / "icons/hicolor" / dim / "apps" / (icon_name + ".png"));
  };
  EXPECT_TRUE(window->icons.contains(48) && window->icons.contains(256))
      << window->icons.size() << " sizes";
  for (const auto& [size, icon] : window->icons) {
    SCOPED_TRACE("window icon " + std::to_string(size));
    EXPECT_TRUE(theme_icon(size) == icon);
  }

  // So is every size the tray item offers.
  const auto on_tray = wait_for([&] { return tray_icons(pid); });
  ASSERT_TRUE(on_tray) << "the tray item is not on the session bus";
  EXPECT_TRUE(on_tray->contains(22) && on_tray->contains(64)) << on_tray->size() << " sizes";
  for (const auto& [size, icon] : *on_tray) {
    SCOPED_TRACE("tray icon " + std::to_string(size));
    EXPECT_TRUE(theme_icon(size) == icon);
  }
}

}  // namespace
}  // namespace vorn::test::packaging
