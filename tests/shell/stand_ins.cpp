// Minimal stand-ins that let the desktop program link in a tree where the modules below are
// not built yet. cmake/shell.cmake adds this file only for modules whose source is missing.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "launcher/launcher_log.h"
#include "launcher/launcher_settings.h"
#include "launcher/storage.h"

namespace vorn {

#ifdef VORN_STANDIN_STORAGE
const DataRoot& resolve_data_root() {
  static const DataRoot root = [] {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    fs::path base = xdg && *xdg ? fs::path(xdg) : fs::path(home ? home : "/tmp") / ".local/share";
    return DataRoot{base / "DERadarede", false, false, false};
  }();
  return root;
}
Result<fs::path> data_root_dir() {
  std::error_code ec;
  fs::create_directories(resolve_data_root().path, ec);
  return resolve_data_root().path;
}
#endif

#ifdef VORN_STANDIN_LAUNCHER_LOG
void launcher_log_write(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}
void install_panic_hook() {}
#endif

#ifdef VORN_STANDIN_LAUNCHER_SETTINGS
Result<HomePersist> load_launcher_settings() {
  return HomePersist{};
}
#endif

}  // namespace vorn
