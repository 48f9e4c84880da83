#pragma once
// The scan of every other launcher, the registry of what scans found, and the import run that
// turns found instances into copies of the launcher's own library: version installed, game
// folder copied without other launchers' files, an imported.json marker left in the copy.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/cancel.h"
#include "core/result.h"
#include "launcher/import/profile.h"

namespace vorn {

// Every known launcher's candidate roots (each folder once per source), listed in source
// order, then registered. Never fails.
std::vector<FoundInstance> scan_other_launchers();

// The last step of every scan: the first record of each id kept, `imported` set from the
// library copies' markers, every record remembered for the import run.
std::vector<FoundInstance> register_found_instances(std::vector<FoundInstance> found);

// {"instances": [...]}.
nlohmann::ordered_json import_scan_result_json(const std::vector<FoundInstance>& found);

struct ImportOutcome {
  std::string id;
  std::string name;
  std::optional<std::string> row_id;
  std::optional<std::string> error;
  // The version the copy runs, when one was installed for it, and how many of its asset
  // objects the server did not give.
  std::optional<std::string> version_id;
  std::uint32_t skipped_assets = 0;
};

struct ImportReport {
  std::vector<ImportOutcome> outcomes;
  bool cancelled = false;
};

nlohmann::ordered_json to_json(const ImportOutcome& outcome);
nlohmann::ordered_json to_json(const ImportReport& report);

// One run at a time ("Перенос уже идёт"); ids nobody scanned give "Не выбрано ни одной
// сборки". Each instance's failure goes into its outcome; a copy that failed or was cancelled
// is removed again.
Result<ImportReport> run_import(AppHandle& app, const std::vector<std::string>& ids);

// Stops the running import: its own flag, and while it installs a version the shared cancel of
// installs too, which that install (and any other running then) stops on.
void import_cancel();

// What the copy leaves out, decided per entry of the planning walk.
struct ImportCopyFilter {
  std::filesystem::path source;                    // the found instance's game folder
  std::filesystem::path target;                    // the new copy's folder
  std::vector<std::filesystem::path> own_folders;  // the launcher's home, versions, libraries
};
bool exclude_from_import_copy(const ImportCopyFilter& filter, const std::filesystem::path& entry);

// One "import-progress" event and the matching console report.
void emit_import_progress(AppHandle& app, std::size_t total, const FoundInstance& found,
                          std::size_t index, std::string_view stage, std::uint64_t done,
                          std::uint64_t size);

// The compact marker {"launcher", "path", "sourceId"}.
std::string imported_marker_text(const FoundInstance& found);

}  // namespace vorn
