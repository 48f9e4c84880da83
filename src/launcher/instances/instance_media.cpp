/*
 * Lists, deletes, renames and opens files in one instance's game folder. The four listings share
 * list_folder, which records each entry with lstat so that links stay recognisable; each caller
 * then filters the entries, turns them into its own row type and sorts them. A missing folder
 * gives an empty list for screenshots, worlds and mods, but an error in the browser. The two calls
 * that change mods first refuse while the game runs, and removal also holds the installed-content
 * lock from load to save so that files and record change together.
 */
#include "launcher/instances/instance_media.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "core/json.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/base/broken_files.h"
#include "launcher/base/file_copy.h"
#include "launcher/base/running_games.h"
#include "launcher/instances/content.h"
#include "launcher/instances/instances.h"
#include "platform/platform.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Compared whole with the result of lowercase_extension, so an entry must be lower case and
// without its dot. The count is spelled out and has to change with the list.
constexpr std::array<std::string_view, 19> kOpenableExtensions = {
    "md",   "txt",  "log",  "cfg",  "ini",  "yml",  "png",  "jpg",   "gif",       "bmp",
    "json", "toml", "conf", "yaml", "snbt", "jpeg", "webp", "json5", "properties"};

bool is_screenshot_extension(std::string_view ext) {
  return ext == "png" || ext == "jpg" || ext == "jpeg";
}

// The nanoseconds are dropped, so two files written within the same second count as equally old
// and a listing falls back to its next sort key.
std::optional<std::int64_t> modified_of(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

// False for a dangling link as well as for a missing path, because the target is what gets
// examined.
bool stat_following(const fs::path& p, struct stat& st) {
  return ::stat(p.c_str(), &st) == 0;
}

bool is_dir_following(const fs::path& p) {
  struct stat st {};
  return stat_following(p, st) && S_ISDIR(st.st_mode);
}

bool is_regular_following(const fs::path& p) {
  struct stat st {};
  return stat_following(p, st) && S_ISREG(st.st_mode);
}

// One entry as the directory listing records it (the entry itself, links not followed).
struct Listed {
  // Kept for further system calls: name can differ from the bytes on disk once invalid UTF-8 was
  // replaced.
  fs::path path;
  std::string name;  // the file name, invalid UTF-8 replaced
  // For a link these are the link's own type, size and time, which is how callers tell it from its
  // target.
  struct stat st {};
};

// Lists a folder entry by entry. strict: an entry that cannot be read ends the walk with its
// text; otherwise it is passed over.
Result<std::vector<Listed>> list_folder(const fs::path& folder, bool strict) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be opened is an error in both modes; strict matters only once the walk
  // has begun.
  if (ec) return fail(io_error_text(ec));
  std::vector<Listed> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    Listed e;
    e.path = it->path();
    if (::lstat(e.path.c_str(), &e.st) != 0) {
      if (strict) return fail(last_io_error_text());
      continue;
    }
    e.name = core::utf8_lossy(e.path.filename().string());
    out.push_back(std::move(e));
  }
  // A failed increment turns the iterator into the end iterator, so the loop can finish with ec
  // still set. Without this test a strict listing would pass off a partial result as complete; a
  // lenient one returns what it gathered so far.
  if (ec && strict) return fail(io_error_text(ec));
  return out;
}

// Later times first, untimed entries last; stable.
template <class E>
bool newer_first(const E& a, const E& b) {
  // Times 200, 100 and none sort in that order. Two untimed entries give false both ways, which
  // the sort needs to treat them as equal.
  if (a.modified.has_value() != b.modified.has_value()) return a.modified.has_value();
  return a.modified && *a.modified > *b.modified;
}

// The mod state a name tells, tested on its ASCII-lower-cased form: on, off or not a mod.
std::optional<bool> mod_enabled_state(std::string_view name) {
  // The two endings exclude each other, so their order is free: "A.JAR" gives true,
  // "a.Jar.Disabled" gives false and "a.zip" gives no value.
  const std::string lower = core::ascii_lower(name);
  if (lower.ends_with(".jar")) return true;
  if (lower.ends_with(".jar.disabled")) return false;
  return std::nullopt;
}

ordered_json modified_json(const std::optional<std::int64_t>& m) {
  return core::nullable_json(m);
}

// A bad name for instance_mods_remove: empty, hidden, with a separator or colon, or no mod.
bool removable_mod_name(std::string_view name) {
  // The leading dot test also stops a bare ".jar", which mod_enabled_state would take for an
  // enabled mod.
  if (name.empty() || name.starts_with('.')) return false;
  if (name.find_first_of("/\\:") != std::string_view::npos) return false;
  return mod_enabled_state(name).has_value();
}

Result<void> refuse_while_running(const std::string& row, std::string_view label) {
  return refuse_if_instance_running(row, label, copy_row_folder(row));
}

}  // namespace

// ordered_json keeps the pairs in the order written here, so moving one changes the key order in
// the output.
ordered_json to_json(const ScreenshotEntry& e) {
  return {{"name", e.name}, {"size", e.size}, {"modified", modified_json(e.modified)}};
}
ordered_json to_json(const WorldEntry& e) {
  return {{"folder", e.folder}, {"hasIcon", e.has_icon}, {"modified", modified_json(e.modified)}};
}
ordered_json to_json(const BrowseEntry& e) {
  return {{"name", e.name},
          {"isDir", e.is_dir},
          {"size", e.size},
          {"modified", modified_json(e.modified)}};
}
// Both names are sent because "file" is what the enable and remove calls need back, while "name"
// has lost its endings and cannot identify the file.
ordered_json to_json(const ModFileEntry& e) {
  return {{"file", e.file},
          {"name", e.name},
          {"enabled", e.enabled},
          {"size", e.size},
          {"modified", modified_json(e.modified)}};
}

// What passes names something directly inside the folder it is appended to, as the delete and
// rename calls need. "a..b.png" passes, since dots matter only when they are the whole name.
Result<std::string> check_bare_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\:") != std::string_view::npos)
    return fail("Некорректное имя файла");
  return std::string(name);
}

Result<std::vector<ScreenshotEntry>> instance_screenshots(std::string_view row_id) {
  fs::path folder = TRY(safe_instance_path(row_id, "screenshots"));
  std::vector<ScreenshotEntry> out;
  // An instance that has taken no screenshots may lack the folder, so this is an empty answer and
  // not a failure.
  if (!is_dir_following(folder)) return out;
  for (const auto& e : TRY(list_folder(folder, false))) {
    if (S_ISDIR(e.st.st_mode) || S_ISLNK(e.st.st_mode)) continue;
    if (!is_screenshot_extension(lowercase_extension(e.name))) continue;
    out.push_back({e.name, static_cast<std::uint64_t>(e.st.st_size), modified_of(e.st)});
  }
  std::stable_sort(out.begin(), out.end(), [](const ScreenshotEntry& a, const ScreenshotEntry& b) {
    // Two absent times compare equal here and go on to the names. With a.png and b.png at 50,
    // c.png at 60 and d.png untimed, the order is c, b, a, d.
    if (a.modified != b.modified) return newer_first(a, b);
    return a.name > b.name;
  });
  return out;
}

Result<std::vector<WorldEntry>> instance_worlds(std::string_view row_id) {
  fs::path saves = TRY(safe_instance_path(row_id, "saves"));
  std::vector<WorldEntry> out;
  if (!is_dir_following(saves)) return out;
  for (const auto& e : TRY(list_folder(saves, false))) {
    // Follows links, so a linked world folder is listed, unlike a linked screenshot or mod.
    if (!is_dir_following(e.path)) continue;
    struct stat level {};
    // A folder counts as a world only with a regular level.dat. The stat comes first because level
    // is filled only when it succeeds, and its time is used for the row below.
    if (!stat_following(e.path / "level.dat", level) || !S_ISREG(level.st_mode)) continue;
    out.push_back({e.name, is_regular_following(e.path / "icon.png"), modified_of(level)});
  }
  std::stable_sort(out.begin(), out.end(), newer_first<WorldEntry>);
  return out;
}

Result<void> instance_screenshot_delete(std::string_view row_id, std::string_view name) {
  std::string file = TRY(check_bare_file_name(name));
  // Tested before the path is built, so this call cannot be used to delete other kinds of file.
  if (!is_screenshot_extension(lowercase_extension(file))) return fail("Это не скриншот");
  fs::path path = TRY(safe_instance_path(row_id, "screenshots/" + file));
  // A file that is already gone is reported as a failure, not passed over.
  if (::unlink(path.c_str()) != 0) return fail(last_io_error_text());
  return {};
}

bool compare_browse_entries(const BrowseEntry& a, const BrowseEntry& b) {
  if (a.is_dir != b.is_dir) return a.is_dir;
  // Folder "z" precedes file "a", and "apple" precedes "Banana". "A.txt" and "a.txt" tie in lower
  // case, so the byte comparison puts "A.txt" first and keeps the order independent of the disk's.
  if (int c = core::unicode_lower(a.name).compare(core::unicode_lower(b.name)); c != 0)
    return c < 0;
  return a.name < b.name;
}

Result<std::vector<BrowseEntry>> instances_browse_list(std::string_view row_id,
                                                       const std::optional<std::string>& relative) {
  fs::path folder = TRY(safe_instance_path(row_id, relative));
  if (!is_dir_following(folder)) return fail("Не является папкой");
  std::vector<BrowseEntry> out;
  // Strict, so one unreadable entry fails the whole listing instead of silently missing from it.
  for (const auto& e : TRY(list_folder(folder, true))) {
    // Folders and links get size 0, as their lstat size says nothing about file contents. A link
    // to a folder has isDir false and sorts among the files.
    const bool regular = S_ISREG(e.st.st_mode);
    out.push_back({e.name, S_ISDIR(e.st.st_mode),
                   regular ? static_cast<std::uint64_t>(e.st.st_size) : 0, modified_of(e.st)});
  }
  std::stable_sort(out.begin(), out.end(), compare_browse_entries);
  return out;
}

Result<void> instances_browse_open(std::string_view row_id, std::string_view relative) {
  fs::path path = TRY(safe_instance_path(row_id, std::string(relative)));
  struct stat st {};
  // The target is looked up, so a dangling link also ends here.
  if (!stat_following(path, st)) return fail("Файл не найден");
  const std::string ext = lowercase_extension(path.string());
  const bool data_file = std::find(kOpenableExtensions.begin(), kOpenableExtensions.end(), ext) !=
                         kOpenableExtensions.end();
  // A link is only ever shown, whatever it is named and wherever it points.
  struct stat own {};
  // A second look is needed because st describes a link's target. A regular "options.txt" is
  // opened, while a link of that name, or a folder called "x.txt", is revealed.
  const bool plain_file = ::lstat(path.c_str(), &own) == 0 && S_ISREG(own.st_mode);
  if (data_file && plain_file) return platform::open_path(path);
  return platform::reveal_file(path);
}

Result<void> instances_browse_reveal(std::string_view row_id,
                                     const std::optional<std::string>& relative) {
  fs::path path = TRY(safe_instance_path(row_id, relative));
  // Whatever is not a folder (a file, or a link to one) is shown by its folder: opening the
  // path itself would open the file with its program.
  struct stat st {};
  // A path that does not exist leaves this false and is itself taken as the folder to create. An
  // existing "logs/latest.log" opens "logs"; a missing "screenshots" is created and opened.
  const bool file = stat_following(path, st) && !S_ISDIR(st.st_mode);
  fs::path folder = file ? path.parent_path() : path;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(io_error_text(ec));
  return open_in_explorer(folder);
}

Result<std::vector<ModFileEntry>> instance_mods(std::string_view row_id) {
  fs::path mods = TRY(safe_instance_path(row_id, "mods"));
  std::vector<ModFileEntry> out;
  if (!is_dir_following(mods)) return out;
  for (const auto& e : TRY(list_folder(mods, false))) {
    if (S_ISDIR(e.st.st_mode) || S_ISLNK(e.st.st_mode)) continue;
    auto enabled = mod_enabled_state(e.name);
    if (!enabled) continue;
    std::string_view shown = e.name;
    // The order matters: "abc.jar.disabled" loses 9 characters, then 4, and shows as "abc".
    // Cutting ".jar" first would find nothing to cut and leave "abc.jar". "Abc.JAR" is listed
    // unshortened because these tests are case-sensitive.
    if (shown.ends_with(".disabled")) shown.remove_suffix(9);
    if (shown.ends_with(".jar")) shown.remove_suffix(4);
    out.push_back({e.name, std::string(shown), *enabled, static_cast<std::uint64_t>(e.st.st_size),
                   modified_of(e.st)});
  }
  std::stable_sort(out.begin(), out.end(), [](const ModFileEntry& a, const ModFileEntry& b) {
    // The enabled and disabled forms of one mod share a shown name, so they tie and keep the order
    // in which the folder gave them.
    return core::unicode_lower(a.name) < core::unicode_lower(b.name);
  });
  return out;
}

Result<std::string> instance_mod_set_enabled(std::string_view row_id, std::string_view file,
                                             bool enabled) {
  const std::string row(row_id);
  TRY(refuse_while_running(row, "Включение/выключение мода"));
  std::string name = TRY(check_bare_file_name(file));
  // Used for the tests only. The new name is built from the original, so "Abc.JAR.disabled"
  // becomes "Abc.JAR" with its case intact.
  const std::string lower = core::ascii_lower(name);
  std::string renamed;
  if (enabled && lower.ends_with(".jar.disabled"))
    renamed = name.substr(0, name.size() - 9);
  else if (!enabled && lower.ends_with(".jar"))
    renamed = name + ".disabled";
  else
    return name;  // nothing to do, and nothing is looked at
  fs::path source = TRY(safe_instance_path(row, "mods/" + name));
  fs::path target = TRY(safe_instance_path(row, "mods/" + renamed));
  struct stat st {};
  // Gives the plain message in the usual case; the rename below decides when the target appears
  // after this look.
  if (stat_following(target, st)) return fail("Такой файл уже есть");
  // A target that appears meanwhile is never replaced either.
  if (int err = rename_no_replace(source, target))
    return fail(err == EEXIST ? std::string("Такой файл уже есть") : io_error_text(err));
  return renamed;
}

Result<void> instance_mods_remove(std::string_view row_id, const std::vector<std::string>& files) {
  const std::string row(row_id);
  TRY(refuse_while_running(row, "Удаление модов"));
  const fs::path game_dir = TRY(resolve_instance_row(row)).game_dir;
  // Held until the function returns, so no other holder of this lock can change the record between
  // its load and its save.
  const core::KeyLock held = TRY(lock_installed_content(game_dir));
  // Loaded before the first delete: if the record cannot be read, the call ends with no file
  // removed.
  InstalledContent content = TRY(load_installed_content_for_change(game_dir));
  std::optional<std::string> first_failure;
  // A failure does not stop the loop; later names are still handled and only the first text is
  // kept.
  auto remember = [&](std::string text) {
    if (!first_failure) first_failure = std::move(text);
  };
  for (const auto& name : files) {
    if (!removable_mod_name(name)) {
      remember("Некорректное имя файла");
      continue;
    }
    const fs::path path = game_dir / "mods" / name;
    // A name without a regular file behind it is not a failure, so the entry of a mod deleted by
    // hand is still forgotten below. A failed unlink skips that step and keeps the entry.
    if (is_regular_following(path) && ::unlink(path.c_str()) != 0) {
      remember(last_io_error_text());
      continue;
    }
    std::string_view enabled_form = name;
    const bool disabled = enabled_form.ends_with(".disabled");
    if (disabled) enabled_form.remove_suffix(9);
    std::erase_if(content, [&](const auto& item) {
      const InstalledEntry& e = item.second;
      // The record may still hold the enabled name of a file that was disabled since. Removing
      // "abc.jar.disabled" drops entries for it and for "abc.jar"; removing "abc.jar" leaves an
      // entry for the disabled form alone.
      return e.folder == "mods" &&
             (e.file_name == name || (disabled && e.file_name == enabled_form));
    });
  }
  // Saved before any failure is reported, so mods that were deleted are forgotten even when
  // another name failed. An error from the save itself takes precedence over the remembered one.
  TRY(save_installed_content(game_dir, content));
  if (first_failure) return fail(*first_failure);
  return {};
}

bool instance_has_mods(const fs::path& game_dir) {
  std::error_code ec;
  fs::directory_iterator it(game_dir / "mods", ec);
  // A missing or unreadable folder counts as having no mods, and the caller is not told which it
  // was.
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    if (mod_enabled_state(core::utf8_lossy(it->path().filename().string()))) return true;
  }
  return false;
}

}  // namespace vorn
