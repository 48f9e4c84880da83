#include "core/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "core/fs_util.h"

namespace vorn::core {

namespace {

constexpr auto kRetryEvery = std::chrono::milliseconds(50);

struct flock key_range(std::uint64_t key) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(key % INT64_MAX);  // a byte below the largest offset
  range.l_len = 1;
  return range;
}

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

FileLock::~FileLock() {
  release();
}

void FileLock::release() {
  if (fd_ < 0) return;
  // Removed while still locked: a waiter holding the old file then sees it is gone.
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path) {
  while (true) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return fail(last_io_error_text());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK || err == EINTR) return std::optional<FileLock>{};
      return fail(io_error_text(err));
    }
    // The holder before us may have removed the file between our open and our lock: the lock
    // counts only when the name still leads to the file we locked.
    struct stat locked {
    }, named{};
    if (::fstat(fd, &locked) == 0 && ::stat(path.c_str(), &named) == 0 &&
        locked.st_dev == named.st_dev && locked.st_ino == named.st_ino)
      return std::optional<FileLock>(FileLock(fd, path));
    ::close(fd);
  }
}

KeyLock::KeyLock(KeyLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

KeyLock& KeyLock::operator=(KeyLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

KeyLock::~KeyLock() {
  release();
}

void KeyLock::release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the description gives its range up
  fd_ = -1;
}

Result<std::optional<KeyLock>> try_lock_key(const std::filesystem::path& file, std::uint64_t key) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(last_io_error_text());
  struct flock range = key_range(key);
  if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return std::optional<KeyLock>(KeyLock(fd));
  const int err = errno;
  ::close(fd);
  if (err == EAGAIN || err == EACCES || err == EINTR) return std::optional<KeyLock>{};
  return fail(io_error_text(err));
}

Result<FileLock> lock_file(const std::filesystem::path& path, CancelToken cancel) {
  while (true) {
    if (cancel) return cancelled();
    auto got = TRY(try_lock_file(path));
    if (got) return std::move(*got);
    std::this_thread::sleep_for(kRetryEvery);
  }
}

std::filesystem::path shared_lock_file(std::string_view kind) {
  namespace fs = std::filesystem;
  std::vector<fs::path> folders;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/') folders.push_back(run);
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
    folders.push_back(cache);
  else if (const char* home = std::getenv("HOME"); home && *home == '/')
    folders.push_back(fs::path(home) / ".cache");
  std::error_code ec;
  if (auto tmp = fs::temp_directory_path(ec); !ec) folders.push_back(tmp);
  const std::string name =
      "de-radarede-" + std::string(kind) + "-" + std::to_string(::getuid()) + ".lock";
  for (const auto& folder : folders) {
    fs::create_directories(folder, ec);
    const fs::path file = folder / name;
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) continue;
    ::close(fd);
    return file;
  }
  return folders.empty() ? fs::path(name) : folders.back() / name;
}

std::uint64_t file_lock_key(const std::filesystem::path& file) {
  // The file itself, or even its folder, may not be there yet.
  std::error_code ec;
  std::filesystem::path named = std::filesystem::weakly_canonical(file, ec);
  if (ec) named = file;
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (const unsigned char c : named.native()) h = (h ^ c) * 1099511628211ull;
  return h;
}

Result<KeyLock> lock_record(const std::filesystem::path& record) {
  const std::filesystem::path file = shared_lock_file("records");
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(last_io_error_text());
  struct flock range = key_range(file_lock_key(record));
  while (::fcntl(fd, F_OFD_SETLKW, &range) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    return fail(io_error_text(err));
  }
  KeyLock held(fd);
  remove_leftover_tmp_files(record);
  return held;
}

void RecordMutex::lock() {
  threads_.lock();
  if (depth_++ > 0) return;
  if (auto record = where_())
    if (auto held = lock_record(*record)) across_ = std::move(*held);
}

void RecordMutex::unlock() {
  if (--depth_ == 0) across_.release();
  threads_.unlock();
}

}  // namespace vorn::core
