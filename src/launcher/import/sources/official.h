#pragma once
// The official launcher: ~/.minecraft with launcher_profiles.json, one found instance per
// profile that names a usable version, newest lastUsed first.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/import/sources/import_source.h"

namespace vorn {

class OfficialSource : public ImportSource {
 public:
  LauncherKind kind() const override { return LauncherKind::Official; }
  std::vector<std::filesystem::path> candidate_roots() const override;
  std::vector<std::filesystem::path> instance_dirs(
      const std::filesystem::path& root) const override;
  // A single folder is never an instance of this launcher.
  std::optional<FoundInstance> read_instance(const std::filesystem::path&) const override {
    return std::nullopt;
  }
  std::vector<FoundInstance> list_instances(const std::filesystem::path& root) const override;
};

// The newest installed version of that type ("release" or "snapshot") that is no loader
// profile: by releaseTime, then by id.
std::optional<std::string> newest_installed_version(const std::filesystem::path& versions,
                                                    std::string_view type);

// Version facts from a profile's version id and, when needed, its version document.
FoundVersion official_version_facts(const std::filesystem::path& root, std::string_view id);

}  // namespace vorn
