/*
 * Copies chosen settings, packs, servers and worlds from one instance's folder into another's. A
 * run claims the single transfer slot and the target row, then plans: the target's items to be
 * replaced are renamed into a backup folder while the copy plan fills up. The planned files are
 * copied next, and options and servers are merged last. When planning or copying fails, the backup
 * goes back in place. The preview uses the same listing helpers to count what a run would bring.
 */
#include "launcher/instances/settings_transfer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/cancel.h"
#include "core/fs_util.h"
#include "core/json.h"
#include "launcher/base/file_copy.h"
#include "launcher/base/running_games.h"
#include "launcher/base/storage.h"
#include "launcher/instances/controls_copy.h"
#include "launcher/instances/instances.h"
#include "launcher/instances/transfer_servers.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view kSameInstanceText = "Это та же самая сборка";

// The transfer slot: the cancel flag of the one run, while it runs.
std::mutex g_slot_mutex;
// Null while no run is on; read and replaced under g_slot_mutex. Ownership is shared, so the flag
// outlives the slot for as long as the run still holds it.
std::shared_ptr<std::atomic<bool>> g_current;

// Frees the slot on every way out of the run. It clears the slot while that still holds its own
// flag, and it can't be copied, because the end of a copy would free the slot early.
class TransferGuard {
 public:
  explicit TransferGuard(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  ~TransferGuard() {
    std::lock_guard lock(g_slot_mutex);
    if (g_current == flag_) g_current.reset();
  }
  TransferGuard(const TransferGuard&) = delete;
  TransferGuard& operator=(const TransferGuard&) = delete;

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

// A link counts as present even when its target is gone, so it is moved aside or avoided like a
// real entry.
bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool is_file_like(const fs::path& path) {
  return core::exists_following(path) && !core::is_dir_following(path);
}

// One run's working state; never stored.
struct TransferRun {
  fs::path source;
  fs::path target;
  // Chosen at the start, but created on disk when the first item is moved aside.
  fs::path backup;
  std::vector<fs::path> moved;  // relative to the target, in the order of moving
  CopyPlan plan;
  // Full paths, unlike the moved items. These worlds replaced nothing, so undoing them means
  // deleting them.
  std::vector<fs::path> planned_worlds;
};

// The run's backup folder: a second run in the same second gets a folder of its own.
fs::path backup_folder(const fs::path& target, core::SystemTime started) {
  const fs::path base = target / ".vorn" / "backup";
  const std::string stamp = core::format_local(started, "%Y-%m-%d_%H-%M-%S");
  fs::path folder = base / stamp;
  // The first folder is the bare stamp, the next one in that second ends in "-2", then "-3".
  for (int n = 2; exists_no_follow(folder); ++n) folder = base / (stamp + "-" + std::to_string(n));
  return folder;
}

// Moves the target's item to the same relative path under the backup folder. The backup lies
// inside the target folder, so a rename is enough and no data is copied. An item the target lacks
// is a success and is not recorded.
Result<void> backup_transfer_item(TransferRun& run, const fs::path& rel) {
  const fs::path item = run.target / rel;
  if (!exists_no_follow(item)) return {};
  const fs::path aside = run.backup / rel;
  std::error_code ec;
  fs::create_directories(aside.parent_path(), ec);
  if (ec) return fail(io_error_text(ec));
  if (::rename(item.c_str(), aside.c_str()) != 0)
    return fail(item.string() + ": " + last_io_error_text());
  // Recorded after the rename has succeeded: restoring deletes whatever stands at a recorded path,
  // which would destroy an original that had not been moved.
  run.moved.push_back(rel);
  return {};
}

// Puts every moved item back in place of what was copied there. The backup folder goes only
// when all of them are back: an item that could not be moved stays in it, and the answer is
// false.
bool restore_transfer_backup(TransferRun& run) {
  bool all_back = true;
  for (const auto& rel : run.moved) {
    const fs::path item = run.target / rel;
    std::error_code ec;
    // The partial copy has to go first, as a rename can't replace a folder that has content. One
    // item that fails doesn't stop the others from going back.
    fs::remove_all(item, ec);
    if (::rename((run.backup / rel).c_str(), item.c_str()) != 0) all_back = false;
  }
  if (all_back) {
    std::error_code ec;
    fs::remove_all(run.backup, ec);
  }
  return all_back;
}

// The failure of a run whose replaced items were to be put back.
Error undone_failure(TransferRun& run, Error error) {
  if (!restore_transfer_backup(run))
    error += " — не всё удалось вернуть на место, заменённое лежит в " +
             strip_verbatim_prefix(run.backup);
  return error;
}

// An item the source lacks leaves the target's own in place. Otherwise the target's item goes
// aside at once, while the copying itself waits in the plan.
Result<void> transfer_item(TransferRun& run, const fs::path& rel) {
  const fs::path from = run.source / rel;
  if (!exists_no_follow(from)) return {};
  TRY(backup_transfer_item(run, rel));
  return copy_folder_recursive(run.plan, from, run.target / rel, nullptr, {});
}

// Works entry by entry, so entries found just in the target stay where they are.
Result<void> transfer_folder_entries(TransferRun& run, const fs::path& folder) {
  for (const auto& name : list_folder_entries(run.source / folder))
    TRY(transfer_item(run, folder / name));
  return {};
}

// Every source world is copied under a name of its own; nothing of the target's saves moves.
Result<void> plan_worlds(TransferRun& run) {
  std::vector<std::string> taken = list_world_names(run.target);
  const fs::path saves = run.target / "saves";
  for (const auto& world : list_world_names(run.source)) {
    std::string name = world;
    // Names are checked against the disk and against those handed out in this run. With "A" in the
    // target and "A", then "A (2)" in the source, the first becomes "A (2)"; the second is free on
    // disk but already taken, so it becomes "A (2) (2)".
    if (exists_no_follow(saves / name)) {
      for (int n = 2;; ++n) {
        name = world + " (" + std::to_string(n) + ")";
        if (!exists_no_follow(saves / name)) break;
      }
    }
    while (std::ranges::find(taken, name) != taken.end()) name += " (2)";
    taken.push_back(name);
    TRY(copy_folder_recursive(
        run.plan, run.source / "saves" / world, saves / name,
        [](const fs::path& entry) { return skip_session_lock(entry.filename().string()); }, {}));
    run.planned_worlds.push_back(saves / name);
  }
  return {};
}

// Covers what is copied as whole files. Controls, options and servers are merged with the target's
// own, so the run handles them after the copy.
Result<void> plan_transfer(TransferRun& run, const TransferChoice& choice) {
  if (choice.optifine) {
    for (const char* rel : {"optionsof.txt", "optionsshaders.txt", "config/iris.properties",
                            "config/oculus.properties"})
      TRY(transfer_item(run, rel));
    TRY(transfer_folder_entries(run, "shaderpacks"));
  }
  if (choice.resourcepacks) TRY(transfer_folder_entries(run, "resourcepacks"));
  if (choice.worlds) TRY(plan_worlds(run));
  return {};
}

// Answers whether "options.txt" was written.
Result<bool> transfer_options(TransferRun& run, const TransferChoice& choice) {
  auto source = read_options_txt(run.source);
  if (!source) return false;
  std::vector<OptionLine> lines;
  if (choice.controls && choice.options) {
    lines = *source;
  } else {
    // Exactly one of the two choices is set here. With controls alone the test picks the control
    // keys; with options alone it picks all the others.
    auto chosen = [&](const OptionLine& l) { return choice.controls == is_control_option(l.key); };
    auto current = read_options_txt(run.target);
    // Without a file in the target, the chosen lines start a new one, and "version" comes along
    // from the source.
    if (!current) {
      for (const auto& l : *source)
        if (chosen(l) || l.key == "version") lines.push_back(l);
    } else {
      // The target's lines keep their order and its own "version". A chosen key found there takes
      // the source's value, and one not found is appended.
      lines = std::move(*current);
      for (const auto& l : *source) {
        if (!chosen(l) || l.key == "version") continue;
        auto it = std::ranges::find(lines, l.key, &OptionLine::key);
        if (it != lines.end())
          it->value = l.value;
        else
          lines.push_back(l);
      }
    }
  }
  // The old file goes aside before the new one is written, so it ends up in the run's backup. The
  // target's lines were read above, while the file was still in place.
  TRY(backup_transfer_item(run, "options.txt"));
  TRY(write_options_txt(lines, run.target));
  return true;
}

void emit_transfer_progress(AppHandle& app, std::uint64_t done, std::uint64_t size) {
  ordered_json payload;
  payload["done"] = done;
  payload["size"] = size;
  app.emit("transfer-progress", payload);
}

}  // namespace

// A key that is absent keeps the default of TransferChoice; a value that is not a boolean fails
// the whole parse.
Result<TransferChoice> parse_transfer_choice(const json& value) {
  TransferChoice c;
  const std::pair<const char*, bool*> keys[] = {
      {"controls", &c.controls},           {"options", &c.options}, {"optifine", &c.optifine},
      {"resourcepacks", &c.resourcepacks}, {"servers", &c.servers}, {"worlds", &c.worlds}};
  for (const auto& [key, field] : keys) {
    const json* v = core::json_member(value, key);
    if (!v) continue;
    if (!v->is_boolean()) return fail(core::json_type_error(*v, "a boolean"));
    *field = v->get<bool>();
  }
  return c;
}

ordered_json to_json(const TransferResult& r) {
  ordered_json j;
  j["files"] = r.files;
  j["servers"] = r.servers;
  j["worlds"] = r.worlds;
  j["backup"] = core::nullable_json(r.backup);
  return j;
}

ordered_json to_json(const TransferPreview& p) {
  ordered_json j;
  j["controls"] = p.controls;
  j["options"] = p.options;
  j["optifine"] = p.optifine;
  j["resourcepacks"] = p.resourcepacks;
  j["servers"] = p.servers;
  j["worlds"] = p.worlds;
  j["targetOptions"] = p.target_options;
  j["targetOptifine"] = p.target_optifine;
  j["resourcepackConflicts"] = p.resourcepack_conflicts;
  j["serversNew"] = p.servers_new;
  j["worldConflicts"] = p.world_conflicts;
  return j;
}

// Names starting with a dot are left out. A folder that can't be opened gives an empty list, and
// an error midway gives the names read so far.
std::vector<std::string> list_folder_entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!name.empty() && name.front() != '.') names.push_back(std::move(name));
  }
  return names;
}

// A folder in "saves" counts as a world when it holds a "level.dat" file; other entries are
// neither copied nor counted.
std::vector<std::string> list_world_names(const fs::path& game_dir) {
  std::vector<std::string> names;
  for (auto& name : list_folder_entries(game_dir / "saves"))
    if (core::is_file_following(game_dir / "saves" / name / "level.dat"))
      names.push_back(std::move(name));
  return names;
}

// Looks for the same four files and folder that plan_transfer copies for this choice, so the two
// lists have to change together.
bool has_shader_settings(const fs::path& game_dir) {
  for (const char* rel : {"optionsof.txt", "optionsshaders.txt", "config/iris.properties",
                          "config/oculus.properties"})
    if (is_file_like(game_dir / rel)) return true;
  return !list_folder_entries(game_dir / "shaderpacks").empty();
}

bool skip_session_lock(std::string_view name) {
  return name == "session.lock";
}

Result<std::pair<fs::path, fs::path>> check_transfer_pair(std::string_view from_row,
                                                          std::string_view to_row) {
  if (from_row == to_row) return fail(std::string(kSameInstanceText));
  auto source = copy_row_folder(from_row);
  if (!source) return fail("В той сборке ещё ничего нет");
  fs::path target = TRY(safe_instance_path(to_row, std::nullopt));
  // Two different row ids can still lead to one folder, and a run would then move aside the very
  // files it is about to copy.
  if (core::same_path(*source, target)) return fail(std::string(kSameInstanceText));
  return std::pair{*source, target};
}

Result<TransferResult> run_settings_transfer(AppHandle& app, std::string_view from_row,
                                             std::string_view to_row, const TransferChoice& choice,
                                             core::SystemTime started) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  {
    // The lock ends with this block: the guard's destructor and transfer_cancel take the same
    // mutex while the run goes on or ends.
    std::lock_guard lock(g_slot_mutex);
    if (g_current) return fail("Перенос уже идёт");
    g_current = cancel;
  }
  TransferGuard guard(cancel);
  // Taken before the folders are resolved and held until the run returns. Declared after the
  // guard, it is released before the slot is.
  RowBusy busy = TRY(take_row_busy(to_row, kTransferLabel));
  auto [source, target] = TRY(check_transfer_pair(from_row, to_row));

  TransferRun run;
  run.source = source;
  run.target = target;
  run.backup = backup_folder(target, started);
  // Planning already renames items in the target, so a failure here needs the restore as well.
  if (auto planned = plan_transfer(run, choice); !planned)
    return fail(undone_failure(run, planned.error()));

  TransferResult result;
  // Counted now, because the plan is moved into the copy below.
  result.files = static_cast<std::uint32_t>(run.plan.entries.size());
  result.worlds = static_cast<std::uint32_t>(run.planned_worlds.size());
  auto copied = copy_planned_files(
      std::move(run.plan), core::CancelToken(*cancel),
      [&](std::uint64_t done, std::uint64_t size) { emit_transfer_progress(app, done, size); });
  if (!copied) {
    for (const auto& world : run.planned_worlds) {
      std::error_code ec;
      fs::remove_all(world, ec);
    }
    return fail(undone_failure(run, copied.error()));
  }
  // The copy answers with a number to take off the planned count: 10 planned and 2 returned leave
  // 8. A written "options.txt" then adds one.
  result.files -= *copied;

  if (choice.controls || choice.options)
    if (TRY(transfer_options(run, choice))) ++result.files;
  if (choice.servers) result.servers = TRY(transfer_servers(source, target));
  // Stays unset when nothing was moved aside, since no backup folder was made then.
  if (!run.moved.empty()) result.backup = strip_verbatim_prefix(run.backup);
  return result;
}

// Sets the flag that the copy reads through its token; with no run under way it does nothing.
void transfer_cancel() {
  std::lock_guard lock(g_slot_mutex);
  if (g_current) g_current->store(true);
}

// Claims neither the slot nor the row, so the folders may change between this answer and a later
// run.
Result<TransferPreview> preview_settings_transfer(std::string_view from_row,
                                                  std::string_view to_row) {
  auto [source, target] = TRY(check_transfer_pair(from_row, to_row));
  TransferPreview p;
  if (auto lines = read_options_txt(source)) {
    p.options = true;
    p.controls =
        std::ranges::any_of(*lines, [](const OptionLine& l) { return is_control_option(l.key); });
  }
  p.optifine = has_shader_settings(source);
  const auto packs = list_folder_entries(source / "resourcepacks");
  const auto target_packs = list_folder_entries(target / "resourcepacks");
  p.resourcepacks = static_cast<std::uint32_t>(packs.size());
  // Packs are compared by exact file name; a match is one the transfer would move to the backup.
  for (const auto& name : packs)
    if (std::ranges::find(target_packs, name) != target_packs.end()) ++p.resourcepack_conflicts;
  const ServerListCounts servers = transfer_server_counts(source, target);
  p.servers = servers.servers;
  p.servers_new = servers.fresh;
  const auto worlds = list_world_names(source);
  const auto target_worlds = list_world_names(target);
  p.worlds = static_cast<std::uint32_t>(worlds.size());
  // A match here means the copied world gets another name, while the target's own stays.
  for (const auto& name : worlds)
    if (std::ranges::find(target_worlds, name) != target_worlds.end()) ++p.world_conflicts;
  p.target_options = read_options_txt(target).has_value();
  p.target_optifine = has_shader_settings(target);
  return p;
}

}  // namespace vorn
