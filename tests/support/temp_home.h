#pragma once
// A per-test temporary home: HOME and the XDG folders point into a fresh folder, so data
// roots never mix; everything is restored and removed at the end.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vorn::test {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path data_home() const { return root_ / "home/.local/share"; }
  std::filesystem::path cache_home() const { return root_ / "home/.cache"; }
  std::filesystem::path config_home() const { return root_ / "home/.config"; }
  std::filesystem::path runtime_dir() const { return root_ / "run"; }

  // Sets an environment variable for the test's lifetime (restored afterwards).
  void set_env(const std::string& name, const std::string& value);
  void unset_env(const std::string& name);

 private:
  void remember(const std::string& name);
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Writes a file (creating folders); returns the path.
std::filesystem::path write_text(const std::filesystem::path& path, std::string_view text);
std::string read_text(const std::filesystem::path& path);

}  // namespace vorn::test
