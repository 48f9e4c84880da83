// Start-up of the desktop program: the shell, the one-time setup, the event loop.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "launcher/accounts/account_vault.h"
#include "launcher/app/main_window.h"
#include "launcher/app/self_update.h"
#include "launcher/app/tray_menu.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "launcher/commands/dispatch.h"
#include "launcher/java/java_updates.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

// WebKitWebDriver starts the program with --automation and its inspector address; both
// together, and only then, let the driver take over the main web view.
bool started_by_webdriver(int argc, char** argv) {
  bool flag = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") flag = true;
  const char* inspector = std::getenv("WEBKIT_INSPECTOR_SERVER");
  return flag && inspector && *inspector;
}

vorn::Result<void> setup_app(vorn::shell::Shell& shell, bool automation) {
  vorn::launcher_log_write(std::string("Старт лаунчера ") + VORN_VERSION);
  vorn::install_panic_hook();
  vorn::start_java_updates_thread(shell);
  vorn::check_update_at_start(shell);

  const auto root = TRY(vorn::data_root_dir());
  const auto webview_dir = root / "webview";
  if (!vorn::resolve_data_root().portable)
    vorn::migrate_earlier_webview(vorn::platform::local_data_dir(), webview_dir);
  TRY(shell.create_window({webview_dir, automation}));

  if (auto tray = shell.create_tray(vorn::build_tray_menu(vorn::current_tray_spec())); !tray)
    std::fprintf(stderr, "tray: %s\n", tray.error().c_str());

  shell.fit_show_and_focus();
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  vorn::shell::choose_painting();
  const bool automation = started_by_webdriver(argc, argv);
  // The desktop entry's name: Wayland takes it as the window's application id and X11 as its
  // WM_CLASS, so the menu entry, its icon and the running window are known as one program.
  g_set_prgname(VORN_APP_ID);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "DE Radarede: нет графического сеанса (DISPLAY или WAYLAND_DISPLAY)\n");
    return 1;
  }
  gdk_set_program_class(VORN_APP_ID);
  vorn::cmd::register_all_commands();
  // The account key is unwrapped while the window is being built, so the first listing on the
  // interface thread finds it in memory.
  std::jthread key_prefetch = vorn::vault_prefetch_key();

  vorn::shell::Shell shell;
  if (auto ok = setup_app(shell, automation); !ok) {
    std::fprintf(stderr, "DE Radarede: не удалось запустить лаунчер: %s\n", ok.error().c_str());
    return 101;
  }
  const int code = shell.run();
  key_prefetch.join();
  // Detached background tasks may still be running; tearing down globals under them is not
  // safe, so the process ends here without running destructors.
  std::fflush(nullptr);
  _exit(code);
}
