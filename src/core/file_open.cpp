/*
 * Opens a file once and judges it through that descriptor, which a UniqueFd closes on the failing
 * returns, and tells from mount ids whether two paths lie on one mount.
 */
#include "core/file_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vorn::core {

namespace fs = std::filesystem;

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

Error not_regular_file_error(const fs::path& path) {
  return Error(ErrorKind::InvalidInput, path.string() + ": не обычный файл");
}

Result<UniqueFd> open_regular_file(const fs::path& path, struct stat* st) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd) return fail(errno == ELOOP ? not_regular_file_error(path) : last_io_error_text());
  struct stat own {};
  struct stat& status = st ? *st : own;
  if (::fstat(fd.get(), &status) != 0) return fail(last_io_error_text());
  if (!S_ISREG(status.st_mode)) return fail(not_regular_file_error(path));
  return fd;
}

bool on_same_mount(const fs::path& a, const fs::path& b) {
  struct statx sa {
  }, sb{};
  if (::statx(AT_FDCWD, a.c_str(), 0, STATX_MNT_ID, &sa) != 0 ||
      ::statx(AT_FDCWD, b.c_str(), 0, STATX_MNT_ID, &sb) != 0)
    return false;
  // A kernel that does not know mount ids leaves the bit out of the mask, and the id then means
  // nothing. The device alone would not do: a bind mount shares it, yet a rename across fails with
  // EXDEV.
  if (!(sa.stx_mask & sb.stx_mask & STATX_MNT_ID)) return false;
  return sa.stx_mnt_id == sb.stx_mnt_id && sa.stx_dev_major == sb.stx_dev_major &&
         sa.stx_dev_minor == sb.stx_dev_minor;
}

}  // namespace vorn::core
