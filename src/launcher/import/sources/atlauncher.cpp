/*
 * Finds ATLauncher instances by reading the instance.json in each folder and turning it into the
 * common record. The inherited list_instances tries read_instance on the given folder first, then
 * on the sub-folders of what instance_dirs returns.
 */
#include "launcher/import/sources/atlauncher.h"

#include "core/json.h"
#include "launcher/import/foreign_files.h"
#include "platform/platform.h"

namespace vorn {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<fs::path> AtLauncherSource::candidate_roots() const {
  std::vector<fs::path> out;
  if (const fs::path data = platform::roaming_data_dir(); !data.empty()) {
    out.push_back(data / "atlauncher");
    out.push_back(data / "ATLauncher");
  }
  if (const fs::path home = platform::home_dir(); !home.empty())
    out.push_back(home / ".var/app/com.atlauncher.ATLauncher/data");
  return out;
}

std::vector<fs::path> AtLauncherSource::instance_dirs(const fs::path& root) const {
  return {root / "instances", root};
}

std::optional<FoundInstance> AtLauncherSource::read_instance(const fs::path& folder) const {
  auto doc = read_json_file(folder / "instance.json");
  // An object without "launcher" is not taken as an instance. The test comes before the lookup
  // because operator[] would add a missing key as null instead of failing.
  if (!doc || !doc->is_object() || !doc->contains("launcher")) return std::nullopt;
  const json& launcher = (*doc)["launcher"];
  const json* lv = core::json_object(launcher, "loaderVersion");
  const FoundLoader loader =
      lv ? parse_found_loader(core::json_string(*lv, "type")) : FoundLoader::None;
  std::optional<std::string> loader_version;
  if (lv) loader_version = core::json_opt_string(*lv, "version");
  // The game version is the top-level "id", while the name and the loader sit inside "launcher".
  const FoundVersion version =
      found_version(core::json_opt_string(*doc, "id"), loader, loader_version);
  return describe_found_instance(LauncherKind::ATLauncher, canonical_path_text(folder),
                                 core::json_string(launcher, "name"), folder, version);
}

}  // namespace vorn
