#pragma once
// Prism Launcher, PolyMC and MultiMC: a launcher folder whose settings file may name the
// instances folder (InstanceDir), and one folder per instance with instance.cfg, mmc-pack.json
// and the game folder "minecraft" (or ".minecraft").
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/import/sources/import_source.h"

namespace vorn {

class PrismFamilySource : public ImportSource {
 public:
  // Where a launcher folder lies: below the roaming data folder or below the home folder.
  struct RootPlace {
    enum class Base { Roaming, Home } base;
    std::string relative;
  };

  static PrismFamilySource prism();    // Prism Launcher and PolyMC, kind prism
  static PrismFamilySource multimc();  // MultiMC, kind multimc

  LauncherKind kind() const override { return kind_; }
  std::vector<std::filesystem::path> candidate_roots() const override;
  std::vector<std::filesystem::path> instance_dirs(
      const std::filesystem::path& root) const override;
  std::optional<FoundInstance> read_instance(const std::filesystem::path& folder) const override;

 private:
  PrismFamilySource(LauncherKind kind, std::vector<RootPlace> roots,
                    std::vector<std::string> cfg_names)
      : kind_(kind), roots_(std::move(roots)), cfg_names_(std::move(cfg_names)) {}
  LauncherKind kind_;
  std::vector<RootPlace> roots_;
  std::vector<std::string> cfg_names_;
};

// The value of a key in key=value lines (key and value trimmed, the first "=" splits), decoded
// as the writers encode it: Qt's settings quoting and escapes, and MultiMC's "\#".
std::optional<std::string> ini_value(std::string_view text, std::string_view key);
// The decoding alone, of a value already trimmed.
std::string decode_ini_value(std::string_view raw);

}  // namespace vorn
