#pragma once
// Files that someone else may swap while the launcher works on them: opened once, without
// following a link and without waiting on a pipe, and then used only through the descriptor;
// where a rename can move them; and telling a dead writer's leftover from a live one's file.
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <utility>

#include "core/result.h"

namespace vorn::core {

// A descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens a file for reading only when its name leads to a regular file: a link there is not
// followed, and a pipe or device put in its place is never waited on (nor read). Whatever
// stands there instead (a link, a folder, a pipe, a device, a socket) fails with
// not_regular_file_error; a failing open with the system's text (kind Io). st, when given,
// receives the open file's status.
Result<UniqueFd> open_regular_file(const std::filesystem::path& path, struct stat* st = nullptr);
// "<path>: не обычный файл", kind InvalidInput.
Error not_regular_file_error(const std::filesystem::path& path);

// Whether a rename can move an entry between two existing paths: both lie on one mount. False
// when that cannot be told.
bool on_same_mount(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vorn::core
