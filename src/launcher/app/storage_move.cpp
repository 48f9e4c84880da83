#include "launcher/app/storage_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <set>

#include "core/file_lock.h"
#include "core/fs_util.h"
#include "core/runtime.h"
#include "core/unicode_text.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/running_games.h"
#include "launcher/base/storage.h"
#include "platform/platform.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kSubfolder = "DE Radarede";
// Each file is copied under this name beside its own and renamed once it is complete.
constexpr std::string_view kPartSuffix = ".de-radarede-move.part";
constexpr std::uint64_t kReserveBytes = 268'435'456;
constexpr std::size_t kBufferSize = 1'048'576;
constexpr auto kProgressEvery = std::chrono::milliseconds(120);

struct ProgressContext {
  AppHandle* app;
  SteadyClock::time_point last;
};

void emit_storage_move_progress(ProgressContext& ctx, std::string_view phase, std::uint64_t done,
                                std::uint64_t total, bool forced) {
  auto now = SteadyClock::now();
  if (!forced && now - ctx.last < kProgressEvery) return;
  ctx.last = now;
  try {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["phase"] = std::string(phase);
    payload["done"] = done;
    payload["total"] = total;
    ctx.app->emit("storage-move-progress", payload);
  } catch (...) {
  }
}

using core::exists_following;
using core::is_dir_following;

// "/" and the root of a mounted volume: the game folder goes into a subfolder there.
bool is_volume_root(const fs::path& p) {
  if (p.parent_path() == p || !p.has_relative_path()) return true;
  struct stat self {
  }, parent{};
  if (::stat(p.c_str(), &self) != 0 || ::stat(p.parent_path().c_str(), &parent) != 0) return false;
  return self.st_dev != parent.st_dev;
}

Result<void> ensure_folder_writable(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !is_dir_following(folder)) return fail(storage_error("noAccess"));
  if (probe_folder_writable(folder)) return {};
  fs::remove(folder, ec);  // only an empty folder goes
  return fail(storage_error("noAccess"));
}

// Whether the move could make the target and write into it, found out by doing so and undoing
// it: the plan leaves nothing behind. A place under /proc or /dev/null, or on a read-only
// disk, is refused here rather than by the move.
bool target_takes_files(const fs::path& target) {
  std::vector<fs::path> missing;  // innermost first
  for (fs::path p = target; !exists_following(p); p = p.parent_path()) {
    missing.push_back(p);
    if (!p.has_relative_path()) break;
  }
  std::vector<fs::path> made;
  bool ok = true;
  for (auto it = missing.rbegin(); ok && it != missing.rend(); ++it) {
    ok = ::mkdir(it->c_str(), 0755) == 0;
    if (ok) made.push_back(*it);
  }
  ok = ok && is_dir_following(target) && probe_folder_writable(target);
  for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
  return ok;
}

Result<void> save_games_root_setting(const StorageMoveJob& job) {
  std::lock_guard lock(launcher_settings_mutex());
  auto settings = load_launcher_settings();
  if (!settings) return fail(storage_error("saveFailed"));
  if (job.is_default) {
    settings->minecraft_directory.reset();
  } else {
    const DataRoot& root = resolve_data_root();
    std::optional<std::string> stored;
    if (root.portable) {
      fs::path base = root.path.has_parent_path() ? root.path.parent_path() : root.path;
      fs::path rel = job.target.lexically_relative(base);
      if (!rel.empty() && rel != "." && *rel.begin() != "..") stored = rel.string();
    }
    settings->minecraft_directory = stored ? *stored : strip_verbatim_prefix(job.target);
  }
  if (!save_launcher_settings(*settings)) return fail(storage_error("saveFailed"));
  return {};
}

struct FileCloser {
  int fd = -1;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Removes the temporary file unless the copy landed under its final name.
struct PartRemover {
  const fs::path& part;
  bool landed = false;
  ~PartRemover() {
    if (!landed) ::unlink(part.c_str());
  }
};

Result<void> copy_one(const fs::path& from, const fs::path& to, std::uint64_t expected,
                      std::vector<char>& buffer, std::uint64_t& done, std::uint64_t total,
                      ProgressContext& ctx) {
  FileCloser in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return fail(storage_error("copyFailed"));
  // Never under the final name until complete: a killed copy leaves no truncated file that
  // looks whole. Exclusive, so a file of the game folder that happens to bear the name is
  // never overwritten.
  fs::path part = to;
  part += kPartSuffix;
  FileCloser out{::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
  if (out.fd < 0) return fail(storage_error("copyFailed"));
  PartRemover remover{part};
  if (storage_move_cancel_requested.load()) return fail(storage_error("cancelled"));
  while (true) {
    ssize_t n = core::read_some(in.fd, buffer.data(), buffer.size());
    if (n < 0) return fail(storage_error("copyFailed"));
    if (n == 0) break;
    if (!core::write_all(out.fd, std::string_view(buffer.data(), static_cast<std::size_t>(n))))
      return fail(storage_error(write_failure_code(errno)));
    done += static_cast<std::uint64_t>(n);
    emit_storage_move_progress(ctx, "copy", done, total, false);
    if (storage_move_cancel_requested.load()) return fail(storage_error("cancelled"));
  }
  if (::fsync(out.fd) != 0) return fail(storage_error(write_failure_code(errno)));
  struct stat st {};
  if (::fstat(in.fd, &st) == 0) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(out.fd, times);
  }
  std::error_code ec;
  auto size = fs::file_size(part, ec);
  if (ec || size != expected) return fail(storage_error("copyFailed"));
  if (::rename(part.c_str(), to.c_str()) != 0) return fail(storage_error("copyFailed"));
  remover.landed = true;
  return {};
}

fs::path unfinished_marker(const fs::path& target) {
  return target / kStorageMoveUnfinishedMarker;
}

// Takes out what a copy noted under `target`, the last first: files (and a file's temporary
// name) that are files, folders that are empty again. Anything else, or anything put there
// since, stays.
void take_out_noted(const fs::path& target, const std::vector<fs::path>& noted) {
  for (auto it = noted.rbegin(); it != noted.rend(); ++it) {
    const fs::path p = target / *it;
    fs::path part = p;
    part += kPartSuffix;
    struct stat st {};
    if (::lstat(part.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(part.c_str());
    if (::lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      ::rmdir(p.c_str());
    else if (S_ISREG(st.st_mode))
      ::unlink(p.c_str());
  }
}

// A path as one line of the journal: a backslash and a line end are escaped, every other byte
// of the name is kept as it is.
std::string journal_line(const fs::path& rel) {
  std::string line;
  for (const char c : rel.generic_string()) {
    if (c == '\\')
      line += "\\\\";
    else if (c == '\n')
      line += "\\n";
    else
      line += c;
  }
  line += '\n';
  return line;
}

// A path as the journal may name it: relative, inside the target, no "." or ".." parts.
std::optional<fs::path> noted_path(std::string_view line) {
  std::string name;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      name += line[i];
      continue;
    }
    if (++i == line.size()) return std::nullopt;
    if (line[i] == 'n')
      name += '\n';
    else if (line[i] == '\\')
      name += '\\';
    else
      return std::nullopt;
  }
  const fs::path rel(name);
  if (rel.empty() || rel.is_absolute()) return std::nullopt;
  for (const auto& part : rel)
    if (part.empty() || part == "." || part == "..") return std::nullopt;
  return rel;
}

// What a killed copy noted in the marker of `target`, when the target holds nothing else (its
// folders, its files, their temporary names, the marker); none otherwise. Whether a copy still
// runs there is the caller's to tell.
std::optional<std::vector<fs::path>> leftover_copy(const fs::path& target) {
  const fs::path marker = unfinished_marker(target);
  struct stat st {};
  if (::lstat(marker.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto journal = core::read_file(marker);
  if (!journal) return std::nullopt;
  std::vector<fs::path> noted;
  std::set<std::string> known;
  std::string_view rest = *journal;
  // A last line without its end was cut by the kill before what it names was made.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;
    auto rel = noted_path(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    if (!rel) return std::nullopt;
    known.insert(rel->generic_string());
    noted.push_back(std::move(*rel));
  }
  std::error_code ec;
  fs::recursive_directory_iterator it(target, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(target).generic_string();
    if (rel == kStorageMoveUnfinishedMarker) continue;
    const auto status = it->symlink_status(ec);
    if (ec) return std::nullopt;
    if (fs::is_directory(status) && known.contains(rel)) continue;
    if (!fs::is_regular_file(status)) return std::nullopt;
    const bool part = rel.ends_with(kPartSuffix);
    if (!known.contains(part ? rel.substr(0, rel.size() - kPartSuffix.size()) : rel))
      return std::nullopt;
  }
  if (ec) return std::nullopt;
  return noted;
}

// A target that holds only what a killed copy left, with no copy at work there.
bool holds_leftover_copy(const fs::path& target) {
  return core::lock_file_abandoned(unfinished_marker(target)) && leftover_copy(target).has_value();
}

// Free for the move: empty or missing, or holding only a killed copy's leftover (which the
// confirmed move takes out).
bool target_free(const fs::path& target) {
  return folder_is_free(target) || holds_leftover_copy(target);
}

// The confirmed move takes a killed copy's leftover out of its target, holding the marker so
// no other move starts there meanwhile; a target that holds anything else is not empty.
Result<void> clear_leftover_copy(const fs::path& target) {
  auto marker = core::try_lock_existing_file(unfinished_marker(target));
  if (!marker || !*marker) return fail(storage_error("notEmpty"));
  const auto noted = leftover_copy(target);
  if (!noted) {
    (*marker)->abandon();
    return fail(storage_error("notEmpty"));
  }
  launcher_log_write("Перенос папки игры: убираю недоделанную копию в " + target.string());
  take_out_noted(target, *noted);
  std::error_code ec;
  fs::directory_iterator left(target, ec);
  for (; !ec && left != fs::directory_iterator(); left.increment(ec))
    if (left->path().filename() != kStorageMoveUnfinishedMarker) {
      (*marker)->abandon();
      return fail(storage_error("notEmpty"));
    }
  (*marker)->release();  // the marker goes with it
  return {};
}

// The marker of a copy at work: held until the copy is whole, and the journal of what it
// writes, each path noted before it is made.
class CopyJournal {
 public:
  explicit CopyJournal(const fs::path& target) : target_(target) {}
  CopyJournal(const CopyJournal&) = delete;
  CopyJournal& operator=(const CopyJournal&) = delete;
  ~CopyJournal() {
    if (fd_ >= 0) ::close(fd_);
  }

  Result<void> start() {
    auto marker = core::try_lock_file(unfinished_marker(target_));
    if (!marker || !*marker) return fail(storage_error("copyFailed"));
    lock_ = std::move(**marker);
    fd_ = ::open(unfinished_marker(target_).c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0 || ::ftruncate(fd_, 0) != 0) return fail(storage_error("copyFailed"));
    return {};
  }

  Result<void> note(const fs::path& rel) {
    if (!core::write_all(fd_, journal_line(rel)))
      return fail(storage_error(write_failure_code(errno)));
    noted_.push_back(rel);
    return {};
  }

  // What was noted goes again, and the marker with it.
  void roll_back() {
    take_out_noted(target_, noted_);
    lock_.release();
  }

  // The copy is whole and named by the setting: the marker goes, the copy stays.
  void finish() { lock_.release(); }

 private:
  fs::path target_;
  core::FileLock lock_;
  int fd_ = -1;
  std::vector<fs::path> noted_;
};

// The copy itself into a writable target with room, every path noted before it is made.
Result<void> copy_noted(const StorageMoveJob& job, const FolderInventory& inv, CopyJournal& journal,
                        ProgressContext& ctx) {
  for (const auto& rel : inv.folders) {
    TRY(journal.note(rel));
    if (::mkdir((job.target / rel).c_str(), 0755) != 0 && errno != EEXIST)
      return fail(storage_error("copyFailed"));
  }
  std::vector<char> buffer(kBufferSize, 0);
  std::uint64_t done = 0;
  for (const auto& [rel, size] : inv.files) {
    TRY(journal.note(rel));
    TRY(copy_one(job.current / rel, job.target / rel, size, buffer, done, inv.total_bytes, ctx));
  }
  return {};
}

// The copy across volumes; true when the old folder could not be removed completely. A copy
// that fails takes out what it wrote, and a target it made.
Result<bool> copy_game_folder(const StorageMoveJob& job, const FolderInventory& inv,
                              const StorageMoveSeams& seams, ProgressContext& ctx,
                              bool target_existed) {
  const std::uint64_t total = inv.total_bytes;
  CopyJournal journal(job.target);
  auto copied = [&]() -> Result<void> {
    TRY(ensure_folder_writable(job.target));
    auto volume = seams.volume ? seams.volume(job.target) : volume_free_bytes(job.target);
    std::uint64_t need = total > std::numeric_limits<std::uint64_t>::max() - kReserveBytes
                             ? std::numeric_limits<std::uint64_t>::max()
                             : total + kReserveBytes;
    if (volume && volume->free_bytes < need) return fail(storage_error("noSpace"));
    TRY(journal.start());
    TRY(copy_noted(job, inv, journal, ctx));
    emit_storage_move_progress(ctx, "copy", total, total, true);
    return save_games_root_setting(job);
  }();
  if (!copied) {
    journal.roll_back();
    std::error_code ec;
    if (target_existed)
      fs::create_directories(job.target, ec);
    else
      ::rmdir(job.target.c_str());
    return fail(copied.error());
  }
  // The copy is whole and the setting names it: from here on it is the game folder.
  journal.finish();
  emit_storage_move_progress(ctx, "cleanup", total, total, true);
  std::error_code ec;
  fs::remove_all(job.current, ec);
  return ec ? exists_following(job.current) && !folder_is_free(job.current) : false;
}

// The job itself, once the guards are taken.
Result<bool> run_move(const StorageMoveJob& job, const StorageMoveSeams& seams,
                      std::uint64_t& total) {
  FolderInventory inv;
  if (is_dir_following(job.current)) TRY(folder_size(job.current, {}, inv));
  total = inv.total_bytes;
  ProgressContext ctx{job.app, SteadyClock::now() - kProgressEvery};
  emit_storage_move_progress(ctx, "prepare", 0, total, true);
  const bool target_existed = exists_following(job.target);
  bool leftovers = false;

  if (!inv.files.empty() || !inv.folders.empty()) {
    std::error_code ec;
    bool ready = !target_existed || fs::remove(job.target, ec);
    if (ready) {
      fs::create_directories(job.target.parent_path(), ec);
      int rc = -1;
      if (!ec)
        rc = seams.rename ? seams.rename(job.current, job.target)
                          : ::rename(job.current.c_str(), job.target.c_str());
      if (rc == 0) {
        if (auto saved = save_games_root_setting(job); !saved) {
          (void)::rename(job.target.c_str(), job.current.c_str());
          if (target_existed) fs::create_directories(job.target, ec);
          return fail(storage_error("saveFailed"));
        }
        emit_storage_move_progress(ctx, "done", total, total, true);
        return false;
      }
    }
    leftovers = TRY(copy_game_folder(job, inv, seams, ctx, target_existed));
  } else {
    TRY(ensure_folder_writable(job.target));
    TRY(save_games_root_setting(job));
  }
  emit_storage_move_progress(ctx, "done", total, total, true);
  return leftovers;
}

}  // namespace

Error storage_error(std::string_view code) {
  // The interface words the code; a cancel and a refusal are of their own kinds.
  ErrorKind kind = ErrorKind::Other;
  if (code == "cancelled")
    kind = ErrorKind::Cancelled;
  else if (code == "busy" || code == "gameRunning")
    kind = ErrorKind::Busy;
  return Error(kind, "storage:" + std::string(code));
}

std::string_view write_failure_code(int err) {
  return err == ENOSPC || err == EDQUOT ? "noSpace" : "copyFailed";
}

std::shared_mutex& game_folder_mutex() {
  static auto* m = new std::shared_mutex();
  return *m;
}

Result<StorageMoveJob> plan_storage_move(AppHandle& app, const std::optional<std::string>& target) {
  HomePersist settings = TRY(load_launcher_settings());
  // Choosing again must work while the old folder's disk is gone.
  const GamesRootPlace place = locate_games_root(settings.minecraft_directory);
  const fs::path current =
      place.unavailable ? place.path : TRY(games_root_dir(settings.minecraft_directory));
  StorageMoveJob job;
  job.app = &app;
  job.current_unavailable = place.unavailable;
  std::string_view wanted = target ? std::string_view(*target) : std::string_view{};
  const fs::path data_root = normalize_storage_path(TRY(data_root_dir()));
  const fs::path default_target = data_root / "minecraft";
  job.current = normalize_storage_path(current);
  if (!wanted.empty()) {
    fs::path t(wanted);
    if (!t.is_absolute()) return fail(storage_error("noAccess"));
    t = normalize_storage_path(t);
    // The whole file system is no game folder.
    if (!t.has_relative_path()) return fail(storage_error("noAccess"));
    job.target = target_free(t) && !is_volume_root(t) ? t : t / kSubfolder;
    job.is_default = false;
  } else {
    job.target = default_target;
    job.is_default = true;
  }
  job.target = normalize_storage_path(job.target);
  if (storage_paths_equal(job.current, job.target)) return fail(storage_error("sameFolder"));
  if (path_is_inside(job.target, job.current) || path_is_inside(job.current, job.target))
    return fail(storage_error("insideCurrent"));
  // The launcher's own data folder holds its settings, logs and accounts: only the default
  // game folder belongs there.
  if (!storage_paths_equal(job.target, default_target) &&
      (storage_paths_equal(job.target, data_root) || path_is_inside(job.target, data_root)))
    return fail(storage_error("noAccess"));
  // Nothing is carried from a folder that is gone, so the default folder is taken back with
  // whatever of the launcher's it still holds.
  const bool taken_as_is = job.is_default && job.current_unavailable;
  if (!taken_as_is && !target_free(job.target)) return fail(storage_error("notEmpty"));
  // The kernel's own file systems (devices, processes, the system's settings) keep no game,
  // even where they can be written (as root, /dev can).
  if (platform::is_system_file_system(job.target)) return fail(storage_error("noAccess"));
  // What the move would refuse, the plan refuses first.
  if (!target_takes_files(job.target)) return fail(storage_error("noAccess"));
  return job;
}

Result<void> folder_size(const fs::path& folder, const fs::path& prefix, FolderInventory& inv) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(storage_error("noAccess"));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(storage_error("noAccess"));
    auto st = it->symlink_status(ec);
    if (ec) return fail(storage_error("noAccess"));
    fs::path rel = prefix / it->path().filename();
    // A marker the setting outlived (a move killed just after saving it) is not game data.
    if (prefix.empty() && it->path().filename() == kStorageMoveUnfinishedMarker) continue;
    if (fs::is_symlink(st)) continue;
    if (fs::is_directory(st)) {
      inv.folders.push_back(rel);
      TRY(folder_size(it->path(), rel, inv));
      continue;
    }
    auto size = fs::is_regular_file(st) ? it->file_size(ec) : 0;
    if (ec) return fail(storage_error("noAccess"));
    inv.total_bytes += size;
    inv.files.emplace_back(rel, size);
  }
  if (ec) return fail(storage_error("noAccess"));
  return {};
}

Result<nlohmann::ordered_json> storage_plan_summary(AppHandle& app,
                                                    const std::optional<std::string>& target) {
  StorageMoveJob job = TRY(plan_storage_move(app, target));
  FolderInventory inv;
  if (is_dir_following(job.current)) TRY(folder_size(job.current, {}, inv));
  auto target_volume = volume_free_bytes(job.target);
  auto current_volume = volume_free_bytes(job.current);
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["target"] = strip_verbatim_prefix(job.target);
  out["needBytes"] = inv.total_bytes;
  out["freeBytes"] =
      target_volume ? nlohmann::ordered_json(target_volume->free_bytes) : nlohmann::ordered_json();
  out["fast"] = !job.current_unavailable && target_volume && current_volume &&
                target_volume->key == current_volume->key;
  return out;
}

Result<StorageMoveResult> move_game_folder(AppHandle& app, const std::optional<std::string>& target,
                                           const StorageMoveSeams& seams) {
  StorageMoveJob job = TRY(plan_storage_move(app, target));
  bool leftovers = false;
  {
    core::BusyGuard running(storage_move_running);
    if (!running.taken()) return fail(storage_error("busy"));
    storage_move_cancel_requested.store(false);
    if (running_game_count() != 0) return fail(storage_error("gameRunning"));
    std::unique_lock folder_lock(game_folder_mutex(), std::try_to_lock);
    if (!folder_lock.owns_lock()) return fail(storage_error("busy"));
    // Only now, with the player's word, does a killed copy's leftover go.
    if (!job.is_default || !job.current_unavailable)
      if (!folder_is_free(job.target)) TRY(clear_leftover_copy(job.target));
    std::uint64_t total = 0;
    leftovers = TRY(run_move(job, seams, total));
  }
  // Gathered once the job is over, so the answer no longer reads as moving.
  StorageInfo info = TRY(gather_storage_info());
  return StorageMoveResult{std::move(info), leftovers};
}

nlohmann::ordered_json storage_move_result_to_json(const StorageMoveResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["info"] = storage_info_to_json(result.info);
  out["leftovers"] = result.leftovers;
  return out;
}

}  // namespace vorn
