#pragma once
// What goes where in an export: for a Modrinth pack, which files become download entries of the
// index and which are carried in the archive; for a server pack, which files go in and which
// mod jars stay out because they do not run on servers. Also the game version and loader the
// pack names, read from the instance's version.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "launcher/modpacks/export/lookup.h"
#include "launcher/modpacks/export/scan.h"

namespace vorn {

struct MrpackPlan {
  nlohmann::json index_files = nlohmann::json::array();  // entries of "files", in file order
  std::vector<ExportFile> embed;                         // under "overrides/"
};
// A file is linked when it has a hit and its project is not unsupported on clients.
MrpackPlan plan_mrpack_export(const std::vector<ExportFile>& files, const ExportLookup& lookup);

struct ServerPlan {
  std::vector<ExportFile> files;
  std::uint32_t mods = 0;
  std::uint32_t client_only = 0;
};
// Everything outside "mods" goes in; under "mods" only jars, less those whose project the
// catalogue marks unsupported on servers.
ServerPlan plan_server_pack(const std::vector<ExportFile>& files, const ExportLookup& lookup);

struct InstanceLoader {
  std::string minecraft;
  std::optional<std::string> loader;          // "fabric", "quilt", "forge", "neoforge"
  std::optional<std::string> loader_version;  // from the version's own document
};
// From the version id's loader suffix and that version's own document (not merged with its
// parent). Never fails: what cannot be read stays empty.
InstanceLoader detect_instance_loader(std::string_view version_id);
// The loader version in a "libraries" array: the first library with one of the loader's
// prefixes decides; a leading "<game version>-" is cut.
std::optional<std::string> loader_library_version(const nlohmann::json& libraries,
                                                  std::string_view loader,
                                                  std::string_view game_version);

// The pack's "dependencies": minecraft and at most one loader key. "Не нашёл версию
// загрузчика — запусти сборку один раз и попробуй снова" for a known loader without version.
Result<nlohmann::json> mrpack_dependencies(const InstanceLoader& loader);

}  // namespace vorn
