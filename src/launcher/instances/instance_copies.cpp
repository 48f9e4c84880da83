/*
 * Makes, renames and deletes instance copies, keeping the folder on disk and the manifest record
 * in step. New copies share one path: the label and manifest are checked, an unused id is drawn,
 * the folder is made, and the record is appended. The record comes after the folder, so a failure
 * before that point leaves nothing listed in the library. Jobs that take long hold a lock file
 * beside the folder until the record is written, and a later sweep uses that lock to tell
 * abandoned folders from ones still being filled. Deletion runs the other way, with the folder
 * first and the record after it.
 */
#include "launcher/instances/instance_copies.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "core/timefmt.h"
#include "core/unicode_text.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/running_games.h"
#include "launcher/base/storage.h"
#include "launcher/instances/instance_prefs.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// The limit counts bytes of UTF-8, not letters: a label in Cyrillic, at two bytes a letter, may
// have 64 of them.
bool label_fits(std::string_view label) {
  return !label.empty() && label.size() <= 128;
}

// Looks at the entry itself, so a link that leads nowhere still counts as occupying the name; a
// check that follows links would call it free.
bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// A fresh id whose folder does not exist yet; its parent is created.
Result<std::pair<std::string, fs::path>> draw_copy_folder(const std::optional<std::string>& md) {
  std::string id = new_copy_id();
  fs::path folder = TRY(instances_copies_dir(md, id));
  // A taken name ends the operation; no second id is drawn.
  if (exists_no_follow(folder)) return fail("Конфликт имени папки");
  std::error_code ec;
  // The last folder is left for the caller to make, so that making it can still reveal that
  // someone else took the name after the check above.
  fs::create_directories(folder.parent_path(), ec);
  if (ec) return fail(io_error_text(ec));
  return std::pair{std::move(id), std::move(folder)};
}

Result<void> append_copy(InstanceCopyRecord record) {
  return update_instances_manifest([&](InstancesManifest& m) -> Result<void> {
    m.copies.push_back(std::move(record));
    return {};
  });
}

struct DrawnCopy {
  std::string label, id;
  fs::path folder;
};

// The head of a copy a job fills: the library keeps labels trimmed, and an unreadable manifest
// stops the copy before anything is written.
Result<DrawnCopy> draw_labelled_copy(std::string_view label_text) {
  // Trimming comes before the check, so a label of nothing but spaces is refused as empty and the
  // size limit applies to what is stored.
  std::string label = core::trim_unicode_copy(label_text);
  if (!label_fits(label)) return fail("Некорректное имя сборки");
  HomePersist settings = TRY(load_launcher_settings());
  TRY(load_instances_manifest());
  auto [id, folder] = TRY(draw_copy_folder(settings.minecraft_directory));
  return DrawnCopy{std::move(label), std::move(id), std::move(folder)};
}

Result<void> make_copy_folder(const fs::path& folder) {
  // mkdir fails with EEXIST on an existing folder, while create_directories would report success
  // and let two jobs fill the same one. errno is saved at once because later calls may overwrite
  // it.
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  const int err = errno;
  return fail(err == EEXIST ? std::string("Конфликт имени папки") : io_error_text(err));
}

}  // namespace

// Everything that can be refused cheaply is checked before the copying starts. The record is
// appended only after the whole tree has been copied, so a copy that stopped at an error is not
// listed as an instance.
Result<InstanceRow> instances_create_copy(std::string_view source_version_id,
                                          std::string_view label,
                                          const std::optional<std::string>& nick_text) {
  const std::string version(source_version_id);
  if (version.empty()) return fail("Пустая версия");
  if (!label_fits(label)) return fail("Некорректное имя сборки");
  const auto nick = check_instance_label(nick_text);
  HomePersist settings = TRY(load_launcher_settings());
  const auto& md = settings.minecraft_directory;
  if (!TRY(game_version_installed(version, md))) return fail("Версия не установлена");
  fs::path source = TRY(game_home_dir(version, md));
  std::error_code ec;
  if (!fs::is_directory(fs::status(source, ec))) return fail("Нет папки игры для этой версии");
  // An unreadable manifest stops the copy before anything is written.
  TRY(load_instances_manifest());
  auto [id, destination] = TRY(draw_copy_folder(md));
  TRY(copy_instance_folder(source, destination));
  InstanceCopyRecord record{id, version, std::string(label), nick, core::unix_now(), std::nullopt};
  TRY(append_copy(record));
  // The id is new, so the row is built without a favourite mark and without play statistics.
  return copy_instance_row(record, false, nullptr);
}

Result<NewInstanceCopy> create_instance_copy(std::string_view source_version_id,
                                             std::string_view label_text,
                                             const std::optional<std::string>& icon_url) {
  auto [label, id, folder] = TRY(draw_labelled_copy(label_text));
  // The record follows at once, while the folder is still empty, so the library may list this copy
  // before its job has filled it. begin_instance_copy puts the record off to avoid that.
  TRY(make_copy_folder(folder));
  TRY(append_copy(
      {id, std::string(source_version_id), label, std::nullopt, core::unix_now(), icon_url}));
  return NewInstanceCopy{id, folder};
}

namespace {

// Appending with += keeps the whole id and puts the mark beside the folder, not inside it: "<id>"
// gives "<id>.unfinished". remove_unfinished_copies splits the name back into stem and extension.
fs::path unfinished_mark(const fs::path& folder) {
  fs::path mark = folder;
  mark += ".unfinished";
  return mark;
}

}  // namespace

UnfinishedCopy::~UnfinishedCopy() {
  // The move constructor leaves the old object with an empty folder_, so returning the object by
  // value does not delete the folder its new owner is filling.
  if (finished_ || folder_.empty()) return;
  // A job that failed or was cancelled: its folder goes (links themselves, never what they
  // lead to), then its mark.
  std::error_code ec;
  fs::remove_all(folder_, ec);
  if (ec)
    launcher_log_write("Не удалось убрать недоделанную копию " + id() + ": " + io_error_text(ec));
  // Held until the removal has ended, so a sweep running at the same time passes this folder by.
  mark_.release();
}

Result<UnfinishedCopy> begin_instance_copy(std::string_view source_version_id,
                                           std::string_view label_text,
                                           const std::optional<std::string>& icon_url) {
  auto [label, id, folder] = TRY(draw_labelled_copy(label_text));
  // The mark is held before the folder exists, so no listing ever finds the folder unmarked
  // or the mark free while the job runs.
  auto mark = TRY(core::try_lock_file(unfinished_mark(folder)));
  // An empty result without an error means that someone else holds this mark.
  if (!mark) return fail("Конфликт имени папки");
  TRY(make_copy_folder(folder));
  // The creation time is that of the job's start, not of its finish. The record stays in memory
  // until finish_instance_copy appends it.
  InstanceCopyRecord record{
      id, std::string(source_version_id), label, std::nullopt, core::unix_now(), icon_url};
  return UnfinishedCopy(std::move(record), std::move(folder), std::move(*mark));
}

// If the record cannot be appended, finished_ stays false and the destructor still removes the
// folder.
Result<NewInstanceCopy> finish_instance_copy(UnfinishedCopy& copy) {
  // Recorded first, unmarked after: a listing that finds the mark free finds the record too.
  TRY(append_copy(copy.record_));
  copy.finished_ = true;
  copy.mark_.release();
  return NewInstanceCopy{copy.id(), copy.folder()};
}

// Works from the marks, not from the folders, so a folder without a mark is never touched.
// Problems with one copy skip that copy, and the others are still looked at.
void remove_unfinished_copies(const std::optional<std::string>& minecraft_directory) {
  auto games = games_root_dir(minecraft_directory);
  if (!games) return;
  const fs::path copies = *games / "home" / "_instances";
  std::error_code ec;
  // A missing copies folder sets ec and the loop does not start; an error while stepping ends it
  // quietly.
  for (fs::directory_iterator it(copies, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path mark = it->path();
    if (mark.extension() != ".unfinished") continue;
    const std::string id = mark.stem().string();
    // The id becomes part of a path given to remove_all below, so a name of another form is
    // dropped here.
    if (!is_copy_id(id)) continue;
    // Held: its job is at work, in this launcher or another.
    auto left = core::try_lock_existing_file(mark);
    if (!left || !*left) continue;
    // Asked only once the lock is held: a job that finished just before has its record by then.
    // When the manifest cannot be read, nothing tells a finished copy from an abandoned one, so
    // the folder stays.
    auto recorded = find_instance_copy(id);
    if (!recorded) {
      (*left)->abandon();
      continue;
    }
    if (*recorded) continue;  // finished, its mark outlived it: the lock takes it
    std::error_code gone;
    fs::remove_all(copies / id, gone);
    if (gone) {
      (*left)->abandon();
      continue;
    }
    launcher_log_write("Библиотека: убрал недоделанную копию " + id +
                       " (её установка или импорт прервались)");
  }
}

// Calls itself for each subfolder, so the rule that the destination must be new holds at every
// level and nothing is merged into existing files.
Result<void> copy_instance_folder(const fs::path& source, const fs::path& destination) {
  if (exists_no_follow(destination)) return fail("Папка назначения уже существует");
  std::error_code ec;
  fs::create_directories(destination.parent_path(), ec);
  if (ec) return fail(io_error_text(ec));
  if (::mkdir(destination.c_str(), 0777) != 0)
    return fail(errno == EEXIST ? std::string("Папка назначения уже существует")
                                : last_io_error_text());
  fs::directory_iterator it(source, ec);
  if (ec) return fail(io_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(io_error_text(ec));
    const fs::path target = destination / it->path().filename();
    // The entry's own type is needed: a status that follows links would show a link to a folder as
    // a folder and send the copy into it.
    auto st = it->symlink_status(ec);
    if (ec) return fail(io_error_text(ec));
    if (fs::is_symlink(st)) {
      fs::copy_symlink(it->path(), target, ec);
    } else if (fs::is_directory(st)) {
      TRY(copy_instance_folder(it->path(), target));
    } else if (fs::is_regular_file(st)) {
      fs::copy_file(it->path(), target, ec);
    }
    // Sockets and pipes have no content to copy (reading a pipe would wait forever).
    if (ec) return fail(io_error_text(ec));
  }
  // A failed increment turns the iterator into the end one, which leaves the loop before its own
  // check runs. Without this line a listing cut short would pass for a complete copy.
  if (ec) return fail(io_error_text(ec));
  return {};
}

Result<void> instances_rename_copy(std::string_view row_id, std::string_view label) {
  const std::string row(row_id);
  if (!label_fits(label)) return fail("Некорректное имя");
  if (row.empty()) return fail("Пустой id");
  HomePersist settings = TRY(load_launcher_settings());
  // A primary row's id is its version id, so an id found among the installed versions is a primary
  // instance and not a copy.
  if (TRY(game_version_installed(row, settings.minecraft_directory)))
    return fail("Основную сборку нельзя переименовать");
  return update_instances_manifest([&](InstancesManifest& m) -> Result<void> {
    auto it = std::find_if(m.copies.begin(), m.copies.end(),
                           [&](const InstanceCopyRecord& c) { return c.id == row; });
    if (it == m.copies.end()) return fail(instance_not_found_error());
    it->label = std::string(label);
    return {};
  });
}

Result<void> instances_delete(std::string_view row_id) {
  const std::string row(row_id);
  if (row.empty()) return fail("Пустой id");
  // The row is claimed before the check for a running game, so a launch cannot begin between the
  // two. The claim is a local that lasts until the deletion returns.
  RowBusy busy = TRY(take_row_busy(row, kDeleteRowLabel));
  TRY(refuse_if_instance_running(row, kDeleteRowLabel, copy_row_folder(row)));
  return delete_instance_row(row);
}

Result<void> delete_instance_row(std::string_view row_id) {
  const std::string row(row_id);
  if (row.empty()) return fail("Пустой id");
  HomePersist settings = TRY(load_launcher_settings());
  if (TRY(game_version_installed(row, settings.minecraft_directory)))
    return fail("Нельзя удалить основную сборку");
  auto copy = TRY(find_instance_copy(row));
  // A hand-edited id such as "../x" is never turned into a folder to remove.
  if (!copy || !is_copy_id(row)) return fail(instance_not_found_error());
  fs::path folder = TRY(instances_copies_dir(settings.minecraft_directory, row));
  // A folder already gone is no error, so a delete that failed after this step can be repeated to
  // clear the record. If the removal fails, the record stays and the row can still be found and
  // deleted again.
  if (exists_no_follow(folder)) {
    // remove_all removes links themselves, never what they point to.
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) return fail(io_error_text(ec));
  }
  // The record, favourite mark and category memberships go in one manifest update, so no saved
  // manifest lacks the copy while still naming it elsewhere.
  TRY(update_instances_manifest([&](InstancesManifest& m) -> Result<void> {
    std::erase_if(m.copies, [&](const InstanceCopyRecord& c) { return c.id == row; });
    std::erase(m.favorite_row_ids, row);
    for (auto& category : m.library_categories) std::erase(category.row_ids, row);
    return {};
  }));
  remove_instance_prefs(row);
  return {};
}

}  // namespace vorn
