/*
 * Moves an unreadable file to a time-stamped name beside it, using a rename that refuses to
 * replace and trying numbered names while one is taken. Success and failure are both logged.
 */
#include "launcher/base/broken_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "core/timefmt.h"
#include "launcher/base/launcher_log.h"

namespace vorn {

namespace fs = std::filesystem;

int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These two mean that the flag or the call is not supported; another errno, EEXIST included, is
  // the final answer.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the no-replace rename: a hard link is just as exclusive.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

Result<fs::path> set_broken_file_aside(const fs::path& file, std::string_view reason) {
  const std::string stem = file.filename().string() + ".broken-" +
                           core::format_local(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S");
  // The first try has no number and the second ends in "-2". Only EEXIST moves on to the next
  // name, and the 1000th try is the last.
  for (int n = 1;; ++n) {
    fs::path target = file.parent_path() / (n == 1 ? stem : stem + "-" + std::to_string(n));
    int err = rename_no_replace(file, target);
    if (err == 0) {
      launcher_log_write("Файл " + file.string() + " не читается (" + std::string(reason) +
                         ") — отложил его как " + target.filename().string() +
                         " и начинаю с пустого");
      return target;
    }
    if (err != EEXIST || n >= 1000) {
      launcher_log_write("Файл " + file.string() + " не читается (" + std::string(reason) +
                         "), отложить его не вышло: " + io_error_text(err));
      return fail(io_error_text(err));
    }
  }
}

}  // namespace vorn
