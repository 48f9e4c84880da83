#pragma once
// The transfer of settings, packs, servers and worlds from one instance into another: what the
// source can give (the preview), and the run itself, which first moves every item of the
// target that a copied one would replace into <target>/.vorn/backup/<stamp> and puts them
// back when the copy fails or is cancelled. One run at a time; "transfer-progress" {done, size}
// while files are copied.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_handle.h"
#include "core/result.h"
#include "core/timefmt.h"

namespace vorn {

struct TransferChoice {
  bool controls = false;
  bool options = false;
  bool optifine = false;
  bool resourcepacks = false;
  bool servers = false;
  bool worlds = false;
};
// The six booleans; an absent key is false, other keys are ignored, any other value type is
// refused with the reader's text.
Result<TransferChoice> parse_transfer_choice(const nlohmann::json& value);

struct TransferResult {
  std::uint32_t files = 0;  // copied files, plus 1 when options.txt was written
  std::uint32_t servers = 0;
  std::uint32_t worlds = 0;
  std::optional<std::string> backup;  // when an item of the target was moved aside
};
nlohmann::ordered_json to_json(const TransferResult& result);

struct TransferPreview {
  bool controls = false;
  bool options = false;
  bool optifine = false;
  std::uint32_t resourcepacks = 0;
  std::uint32_t servers = 0;
  std::uint32_t worlds = 0;
  bool target_options = false;
  bool target_optifine = false;
  std::uint32_t resourcepack_conflicts = 0;
  std::uint32_t servers_new = 0;
  std::uint32_t world_conflicts = 0;
};
nlohmann::ordered_json to_json(const TransferPreview& preview);

// The names of a folder's entries in listing order, names beginning with "." left out; empty
// when the folder cannot be read. Names are the file system's own bytes.
std::vector<std::string> list_folder_entries(const std::filesystem::path& folder);
// The entries of <game>/saves that hold a level.dat file.
std::vector<std::string> list_world_names(const std::filesystem::path& game_dir);
// optionsof.txt, optionsshaders.txt, config/iris.properties, config/oculus.properties, or an
// entry of shaderpacks.
bool has_shader_settings(const std::filesystem::path& game_dir);
// True exactly for "session.lock": the name filter of world copies.
bool skip_session_lock(std::string_view name);

// (source folder, target folder). "Это та же самая сборка" for one row or one folder, "В той
// сборке ещё ничего нет" for a source without a folder, or the target resolver's text (the
// target's folder is created).
Result<std::pair<std::filesystem::path, std::filesystem::path>> check_transfer_pair(
    std::string_view from_row, std::string_view to_row);

// The run (row ids trimmed by the caller). "Перенос уже идёт" while another one runs; the
// target row is held busy for the run, so it cannot start a game or be deleted meanwhile.
// When moving replaced items back fails, the backup folder stays and the answer names it.
Result<TransferResult> run_settings_transfer(AppHandle& app, std::string_view from_row,
                                             std::string_view to_row, const TransferChoice& choice,
                                             core::SystemTime started);
// Raises the running transfer's cancel flag; nothing when none runs.
void transfer_cancel();

Result<TransferPreview> preview_settings_transfer(std::string_view from_row,
                                                  std::string_view to_row);

inline constexpr std::string_view kTransferLabel = "Перенос в сборку";

}  // namespace vorn
