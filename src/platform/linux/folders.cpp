// Known folders from HOME and the XDG variables, read at every call.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/fs_util.h"
#include "platform/platform.h"

namespace vorn::platform {

// A variable set to an empty string counts as unset, so callers fall back the same way in both
// cases.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

fs::path home_dir() {
  if (auto h = env("HOME")) return *h;
  // Without HOME the account database answers for the effective user; if that fails too, the path
  // is empty.
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// XDG asks to ignore relative values.
static fs::path xdg_dir(const char* var, const char* fallback_below_home) {
  if (auto v = env(var); v && fs::path(*v).is_absolute()) return *v;
  return home_dir() / fallback_below_home;
}

fs::path roaming_data_dir() {
  return xdg_dir("XDG_DATA_HOME", ".local/share");
}
fs::path local_data_dir() {
  return xdg_dir("XDG_CACHE_HOME", ".cache");
}
fs::path config_dir() {
  return xdg_dir("XDG_CONFIG_HOME", ".config");
}
fs::path launcher_config_dir() {
  return config_dir() / "de-radarede";
}

// Reads lines of the form KEY="value". A later valid line for the same key replaces an earlier
// one, and malformed lines are skipped without an error.
std::optional<fs::path> parse_user_dirs(std::string_view text, std::string_view key,
                                        const fs::path& home) {
  std::optional<fs::path> found;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    // The "=" must follow the key directly, so a longer name that merely begins with the key does
    // not match.
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
    std::string_view value = line.substr(key.size() + 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
      value.remove_suffix(1);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    std::string path;
    bool relative_to_home = false;
    if (value.starts_with("$HOME")) {
      relative_to_home = true;
      value.remove_prefix(5);
    } else if (!value.starts_with("/")) {
      continue;  // the format allows only "$HOME/..." or an absolute path
    }
    for (size_t i = 0; i < value.size(); ++i) {
      // A backslash is dropped and the character after it kept as it is, so \" becomes a plain
      // quote.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      path.push_back(value[i]);
    }
    // Leading slashes must go, because joining an absolute path would discard home: "$HOME/Docs"
    // leaves "/Docs", then "Docs", and gives home/Docs. A bare "$HOME" gives home itself.
    if (relative_to_home) {
      while (!path.empty() && path.front() == '/') path.erase(path.begin());
      found = path.empty() ? home : home / path;
    } else {
      found = fs::path(path);
    }
  }
  return found;
}

// The fallback below home serves both when the file cannot be read and when it has no usable line
// for the key.
static fs::path user_dir(std::string_view key, const char* fallback) {
  const fs::path home = home_dir();
  if (auto text = core::read_file(config_dir() / "user-dirs.dirs"))
    if (auto p = parse_user_dirs(*text, key, home)) return *p;
  return home / fallback;
}

fs::path documents_dir() {
  return user_dir("XDG_DOCUMENTS_DIR", "Documents");
}
fs::path downloads_dir() {
  return user_dir("XDG_DOWNLOAD_DIR", "Downloads");
}
fs::path desktop_dir() {
  return user_dir("XDG_DESKTOP_DIR", "Desktop");
}

fs::path executable_path() {
  std::error_code ec;
  // The kernel's link names the running binary however it was started; an unreadable link gives an
  // empty path.
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path{} : p;
}

}  // namespace vorn::platform
