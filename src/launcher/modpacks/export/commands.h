#pragma once
// The export of an instance as a Modrinth pack or a server pack, as the interface asks for it:
// the settings record and the instance's saved preset (.vorn/export.json), the overview the
// export dialog shows, the one-at-a-time run with its cancel, and revealing the written pack.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/result.h"
#include "launcher/modpacks/export/scan.h"

namespace vorn {

// True while an export runs (taken by compare-and-swap).
extern std::atomic<bool> export_running;

enum class ExportTarget { Mrpack, Server };
enum class ServerPackFormat { Zip, Folder };

struct ExportSettings {
  std::string name;
  std::string version;
  std::optional<std::vector<std::string>> selected;  // none: the default choice
  ExportTarget target = ExportTarget::Mrpack;
  ServerPackFormat server_format = ServerPackFormat::Zip;
  std::optional<bool> include_icon;  // none counts as true
};

// Missing keys take their defaults, other keys are ignored; a wrong type or an unknown target
// or format fails with the reader's text.
Result<ExportSettings> parse_export_settings(const nlohmann::json& value);
// The six keys in their order, null for an empty selected or includeIcon.
nlohmann::ordered_json to_json(const ExportSettings& settings);
// The instance's preset, or none for a missing, unreadable or invalid file (a key given twice
// included).
std::optional<ExportSettings> load_saved_export_settings(const std::filesystem::path& game_dir);

struct ExportInstanceInfo {
  std::string label;  // the row's label, else the source version id
  std::string source_version_id;
  std::filesystem::path game_dir;
  std::optional<std::string> icon_url;  // only an https address
};
Result<ExportInstanceInfo> export_instance_info(std::string_view row_id);

// {label, iconUrl, minecraft, loader, loaderVersion, tree, saved}.
Result<nlohmann::ordered_json> load_export_overview(std::string_view row_id);

struct ExportReport {
  std::string path;
  std::string file_name;
  ExportTarget target = ExportTarget::Mrpack;
  std::uint32_t linked = 0;
  std::uint32_t embedded = 0;
  std::uint32_t skipped = 0;
  std::uint32_t mods = 0;
  std::uint32_t client_only = 0;
  bool offline = false;
  std::string minecraft;
  std::optional<std::string> loader;
  std::optional<std::string> loader_version;
};
nlohmann::ordered_json to_json(const ExportReport& report);

inline constexpr std::string_view kExportBusyText = "Выгрузка уже идёт — подожди, пока закончится";

// The whole run: one at a time, progress under the phase "export", "Отменено" after a cancel
// (the progress is cleared then, otherwise a failure is reported as "progress.exportFailed").
Result<ExportReport> pack_export_run(AppHandle& app, std::string_view row_id,
                                     const ExportSettings& settings);
// Raises the cancel flag while an export runs; nothing otherwise.
void pack_export_cancel();
// Shows a written pack selected in the file manager when it lies in the export folder, else
// opens the export folder.
Result<void> pack_export_reveal(std::string_view path);

// The icon of a Modrinth pack: an https GET bounded to 15 seconds and 4 MiB; none otherwise.
std::optional<std::string> download_export_icon(std::string_view url);

}  // namespace vorn
