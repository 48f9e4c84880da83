#pragma once
// The instance library: its manifest (instances/manifest.json with the copies, favourites and
// categories) and the rules that turn a row id into its game folder, its source version or a
// path inside its game folder. A primary row's id is an installed version's id; a copy's id is
// "c" and 16 lower-case hexadecimal digits, also the name of its folder under home/_instances.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/file_lock.h"
#include "core/result.h"
#include "launcher/base/launcher_settings.h"

namespace vorn {

struct InstanceCopyRecord {
  std::string id;
  std::string source_version_id;
  std::string label;
  std::optional<std::string> nick;
  std::int64_t created_at = 0;  // Unix seconds
  std::optional<std::string> icon_url;
};

struct LibraryCategoryRecord {
  std::string id;
  std::string label;
  std::vector<std::string> row_ids;
};

struct InstancesManifest {
  std::vector<InstanceCopyRecord> copies;  // in creation order
  std::vector<std::string> favorite_row_ids;
  std::vector<LibraryCategoryRecord> library_categories;
};

// A missing file is the empty manifest (nothing is written). A file that is not UTF-8, not
// JSON, repeats a key, lacks a required key or has a wrong type is set aside
// (manifest.json.broken-<time>, logged with the reader's text and " at line L column C") and
// reads as the empty manifest. Unknown keys are dropped.
Result<InstancesManifest> load_instances_manifest();
// Pretty, fixed key order, through a temporary file of this writer's own moved over the file.
Result<void> save_instances_manifest(const InstancesManifest& manifest);
// Held around every load-modify-save of the manifest, by the commands and the jobs on worker
// threads of this launcher and by other launcher processes alike, so one writer never undoes
// another's change. Recursive: load and save take it themselves.
core::RecordMutex& instances_manifest_mutex();

// One load, change and save under the manifest lock: change(manifest) answers a Result; the
// manifest is saved only when it succeeds, and a failed save is the answer.
template <class F>
auto update_instances_manifest(F&& change) -> decltype(change(std::declval<InstancesManifest&>())) {
  std::lock_guard lock(instances_manifest_mutex());
  auto manifest = load_instances_manifest();
  if (!manifest) return std::unexpected(std::move(manifest).error());
  auto answer = change(*manifest);
  if (answer) {
    if (auto saved = save_instances_manifest(*manifest); !saved)
      return std::unexpected(std::move(saved).error());
  }
  return answer;
}

// The file's text form and its reader (load and save use them).
std::string instances_manifest_text(const InstancesManifest& manifest);
Result<InstancesManifest> parse_instances_manifest(std::string_view text);

std::string instance_not_found_error();  // "Сборка не найдена"
std::string category_not_found_error();  // "Категория не найдена"

// "c" + 16 lower-case hexadecimal digits. Ids from the manifest pass through this before they
// become folder names.
bool is_copy_id(std::string_view id);
// prefix + n as 16 lower-case hexadecimal digits ("c", 255 gives "c00000000000000ff").
std::string prefixed_hex_id(char prefix, std::uint64_t n);
std::uint64_t random_u64();
std::string new_copy_id();

// <game>/home/<version id> and <game>/home/_instances/<copy id>; nothing is created.
Result<std::filesystem::path> game_home_dir(std::string_view version_id,
                                            const std::optional<std::string>& minecraft_directory);
Result<std::filesystem::path> instances_copies_dir(
    const std::optional<std::string>& minecraft_directory, std::string_view copy_id);

// The row's game folder, created when missing. "Пустой id", "Сборка не найдена", or the
// settings', manifest's or I/O text. An installed version wins over a copy of the same id.
Result<std::filesystem::path> instance_game_dir(std::string_view row_id);

struct ResolvedRow {
  std::string source_version_id;           // the version the row plays
  std::filesystem::path game_dir;          // instance_game_dir's
  std::optional<InstanceCopyRecord> copy;  // the manifest's record of the id, if any
};
Result<ResolvedRow> resolve_instance_row(std::string_view row_id);
// The same under the settings the caller read already, the manifest read once.
Result<ResolvedRow> resolve_instance_row(std::string_view row_id, const HomePersist& settings);

// The row's game folder only when it exists already; never creates, never fails.
std::optional<std::filesystem::path> copy_row_folder(std::string_view row_id);

Result<std::optional<InstanceCopyRecord>> find_instance_copy(std::string_view copy_id);

// A path inside the row's game folder (the folder is created when missing). Fails with
// "Некорректный путь" for a ".." piece or a piece with a colon, "Путь выходит за пределы
// сборки" when the result leaves the folder, or the row resolver's text. The relative path is
// taken as given: the edges that receive one (the file browser, the image scheme) trim it.
Result<std::filesystem::path> safe_instance_path(std::string_view row_id,
                                                 const std::optional<std::string>& relative);

// A nick for a new instance (the command trimmed it): kept when 1..32 bytes, else none.
std::optional<std::string> check_instance_label(const std::optional<std::string>& text);

// The extension of the last component (after "/" or "\"), ASCII lower-cased; empty when none.
std::string lowercase_extension(std::string_view path);

}  // namespace vorn
