/*
 * Swaps the process environment for a private one and puts it back. Each change goes through
 * set_env or unset_env, which first let remember record the old value; the destructor replays
 * those records, reloads the rewrite rules and deletes the folder. The environment belongs to the
 * whole process, so two overlapping homes would affect each other.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/endpoints.h"

namespace vorn::test {

TempHome::TempHome() {
  // mkdtemp overwrites the X characters in place, so it needs this writable string, which then
  // holds the real path.
  std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  for (auto p : {home(), data_home(), cache_home(), config_home(), runtime_dir()})
    std::filesystem::create_directories(p);
  // The XDG rules want the runtime folder open to its owner alone, whatever the umask gave.
  std::filesystem::permissions(runtime_dir(), std::filesystem::perms::owner_all);
  set_env("HOME", home().string());
  set_env("XDG_DATA_HOME", data_home().string());
  set_env("XDG_CACHE_HOME", cache_home().string());
  set_env("XDG_CONFIG_HOME", config_home().string());
  set_env("XDG_RUNTIME_DIR", runtime_dir().string());
  // Keep tests away from a desktop session's secret store and file manager.
  unset_env("DBUS_SESSION_BUS_ADDRESS");
  unset_env("VORN_URL_REWRITES");
  unset_env("VORN_OPENER");
  unset_env("VORN_DISCORD_IPC_DIR");
  unset_env("JAVA_HOME");
  core::endpoints::reload_rewrites();
}

TempHome::~TempHome() {
  for (auto& [name, value] : saved_) {
    // An empty optional means the variable did not exist before, so it is removed rather than set
    // to "".
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  core::endpoints::reload_rewrites();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void TempHome::remember(const std::string& name) {
  // Only the first value counts: if HOME was /a and is set to /b, then /c, the destructor still
  // restores /a.
  if (saved_.contains(name)) return;
  const char* v = std::getenv(name.c_str());
  saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
}

void TempHome::set_env(const std::string& name, const std::string& value) {
  remember(name);
  setenv(name.c_str(), value.c_str(), 1);
}

void TempHome::unset_env(const std::string& name) {
  remember(name);
  unsetenv(name.c_str());
}

std::filesystem::path write_text(const std::filesystem::path& path, std::string_view text) {
  // A bare file name has no parent, and there is no folder to create.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  return path;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace vorn::test
