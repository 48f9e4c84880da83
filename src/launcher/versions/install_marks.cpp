/*
 * Keeps a marker file in each version folder that was not whole when this install took it, so a
 * stopped install still reads as unfinished later. hold_own and hold add ids to marked_, finish
 * removes their markers, and the destructor acts only when finish did not succeed. hold_own has to
 * come first, because finish walks marked_ backwards and counts on the asked version being at the
 * front.
 */
#include "launcher/versions/install_marks.h"

#include <algorithm>
#include <ranges>
#include <system_error>

#include "core/fs_util.h"
#include "launcher/base/storage.h"

namespace vorn {

namespace fs = std::filesystem;

InstallMarks::~InstallMarks() {
  if (finished_) return;
  for (const std::string& id : marked_) {
    const fs::path mark = version_unfinished_mark(root_, id);
    const fs::path dir = mark.parent_path();
    std::error_code ec;
    bool bare = true;
    // bare survives only if the mark is the folder's sole entry; a listing error stays in ec and
    // keeps the folder.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename() != mark.filename()) bare = false;
    if (bare && !ec && fs::remove(mark, ec)) fs::remove(dir, ec);
  }
}

bool InstallMarks::whole(std::string_view id) const {
  return game_version_installed_in(root_, id) && !version_install_unfinished(root_, id);
}

Result<void> InstallMarks::mark(std::string_view id) {
  TRY(core::write_file_atomic(version_unfinished_mark(root_, id), ""));
  marked_.emplace_back(id);
  return {};
}

Result<void> InstallMarks::hold_own(std::string_view id) {
  if (whole(id)) return {};
  return mark(id);
}

Result<void> InstallMarks::hold(std::string_view id) {
  // An id already in marked_ returns here, before its lock would be requested a second time.
  if (std::ranges::find(marked_, id) != marked_.end() || whole(id)) return {};
  VersionLockGuard guard = TRY(locks_.acquire(id, cancel_));
  // An install of it that ran meanwhile may have finished it.
  if (whole(id)) return {};
  TRY(mark(id));
  held_.push_back(std::move(guard));
  return {};
}

Result<void> InstallMarks::finish() {
  // The asked version's mark (the first) goes last: it never reads whole over an unfinished base.
  for (const std::string& id : std::views::reverse(marked_)) {
    std::error_code ec;
    // remove answering false without an error means the mark was already gone, which counts as
    // done.
    if (!fs::remove(version_unfinished_mark(root_, id), ec) && ec)
      return fail("Не удалось отметить установку " + id + " законченной: " + io_error_text(ec));
  }
  finished_ = true;
  return {};
}

}  // namespace vorn
