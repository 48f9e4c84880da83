#include "core/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "core/fs_util.h"

namespace vorn::core {

namespace {

constexpr auto kRetryEvery = std::chrono::milliseconds(50);
// How long a record's key is waited for: far beyond any save (they take milliseconds), short
// enough that a player whose other launcher is stopped hears why.
constexpr auto kRecordWait = std::chrono::seconds(10);

struct flock key_range(std::uint64_t key) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(key % INT64_MAX);  // a byte below the largest offset
  range.l_len = 1;
  return range;
}

// The locked descriptor is of the file that the name leads to now. A holder that was given a
// file removed or replaced meanwhile (a waiter woken on a file that is gone) holds nothing that
// others still meet at.
bool still_named(int fd, const std::filesystem::path& path) {
  struct stat locked {
  }, named{};
  return ::fstat(fd, &locked) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
}

bool is_contended(int err) {
  return err == EAGAIN || err == EACCES || err == EINTR;
}

// Keys whose last wait ran out: while that holder keeps one, the next wait answers at once.
std::mutex g_stuck_mutex;
std::set<std::pair<std::string, std::uint64_t>>& stuck_keys() {
  static auto* keys = new std::set<std::pair<std::string, std::uint64_t>>();
  return *keys;
}

bool is_stuck(const std::filesystem::path& file, std::uint64_t key) {
  std::lock_guard lock(g_stuck_mutex);
  return stuck_keys().contains({file.native(), key});
}

void note_stuck(const std::filesystem::path& file, std::uint64_t key, bool stuck) {
  std::lock_guard lock(g_stuck_mutex);
  if (stuck)
    stuck_keys().insert({file.native(), key});
  else
    stuck_keys().erase({file.native(), key});
}

// A blocking wait for a key, given up after a time: the wait itself runs on a thread of its
// own, which closes the descriptor (and so gives the key straight back) should it get the key
// after its caller stopped waiting; the key is then no longer stuck.
struct KeyWait {
  std::mutex m;
  std::condition_variable settled_cv;
  bool settled = false;
  bool abandoned = false;
  int err = 0;
  int fd = -1;
};

// 0 once fd holds the key, ETIMEDOUT when the time ran out (fd is then no longer the caller's),
// else the errno of the failed wait.
int wait_for_key(int fd, const std::filesystem::path& file, std::uint64_t key,
                 std::chrono::steady_clock::duration limit) {
  auto wait = std::make_shared<KeyWait>();
  wait->fd = fd;
  try {
    std::thread([wait, file, key] {
      struct flock range = key_range(key);
      int err = 0;
      while (::fcntl(wait->fd, F_OFD_SETLKW, &range) != 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      std::lock_guard lock(wait->m);
      wait->settled = true;
      wait->err = err;
      if (wait->abandoned) {
        if (err == 0) note_stuck(file, key, false);
        ::close(wait->fd);
        return;
      }
      wait->settled_cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return e.code().value() ? e.code().value() : EAGAIN;
  }
  std::unique_lock lock(wait->m);
  if (wait->settled_cv.wait_for(lock, limit, [&] { return wait->settled; })) return wait->err;
  wait->abandoned = true;
  note_stuck(file, key, true);  // before the thread can see the key free
  return ETIMEDOUT;
}

Error records_busy() {
  return Error(ErrorKind::Busy, std::string(kRecordsBusyText));
}

std::mutex g_lock_folder_mutex;
std::filesystem::path& lock_folder() {
  static auto* folder = new std::filesystem::path();
  return *folder;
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

void FileLock::abandon() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

namespace {

// One try at the lock of path, opened with `flags`: the lock, none while another holder has it
// (or, without O_CREAT, while the file is missing).
Result<std::optional<FileLock>> try_lock_opened(const std::filesystem::path& path, int flags,
                                                const std::function<FileLock(int)>& make) {
  while (true) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == ENOENT && !(flags & O_CREAT)) return std::optional<FileLock>{};
      return fail(last_io_error_text());
    }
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
      return std::optional<FileLock>(make(fd));
    ::close(fd);
  }
}

}  // namespace

Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path) {
  return try_lock_opened(path, O_RDWR | O_CREAT, [&](int fd) { return FileLock(fd, path); });
}

Result<std::optional<FileLock>> try_lock_existing_file(const std::filesystem::path& path) {
  return try_lock_opened(path, O_RDWR | O_NOFOLLOW, [&](int fd) { return FileLock(fd, path); });
}

bool lock_file_abandoned(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool free =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);  // a lock had here goes with the descriptor
  return free;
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
  while (true) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(last_io_error_text());
    struct flock range = key_range(key);
    if (::fcntl(fd, F_OFD_SETLK, &range) == 0) {
      if (still_named(fd, file)) return std::optional<KeyLock>(KeyLock(fd));
      ::close(fd);  // removed between the open and the lock: meet the others at the new file
      continue;
    }
    const int err = errno;
    ::close(fd);
    if (is_contended(err)) return std::optional<KeyLock>{};
    return fail(io_error_text(err));
  }
}

Result<FileLock> lock_file(const std::filesystem::path& path, CancelToken cancel) {
  while (true) {
    if (cancel) return cancelled();
    auto got = TRY(try_lock_file(path));
    if (got) return std::move(*got);
    std::this_thread::sleep_for(kRetryEvery);
  }
}

void set_shared_lock_folder(std::filesystem::path folder) {
  std::lock_guard lock(g_lock_folder_mutex);
  lock_folder() = std::move(folder);
}

std::filesystem::path shared_lock_file(std::string_view kind) {
  namespace fs = std::filesystem;
  std::error_code ec;
  {
    std::lock_guard lock(g_lock_folder_mutex);
    if (!lock_folder().empty()) {
      fs::create_directories(lock_folder(), ec);
      return lock_folder() / (std::string(kind) + ".lock");
    }
  }
  std::vector<fs::path> folders;
  // The session makes the runtime folder; one that is not there is not made here.
  fs::path runtime;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/') {
    struct stat st {};
    if (::stat(run, &st) == 0 && S_ISDIR(st.st_mode)) folders.push_back(runtime = run);
  }
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
    folders.push_back(cache);
  else if (const char* home = std::getenv("HOME"); home && *home == '/')
    folders.push_back(fs::path(home) / ".cache");
  if (auto tmp = fs::temp_directory_path(ec); !ec) folders.push_back(tmp);
  const std::string name =
      "de-radarede-" + std::string(kind) + "-" + std::to_string(::getuid()) + ".lock";
  for (const auto& folder : folders) {
    if (folder != runtime) fs::create_directories(folder, ec);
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
  const std::uint64_t key = file_lock_key(record);
  const auto deadline = std::chrono::steady_clock::now() + kRecordWait;
  while (true) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(last_io_error_text());
    struct flock range = key_range(key);
    if (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
      int err = errno;
      if (is_contended(err)) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (is_stuck(file, key) || left <= left.zero()) {
          ::close(fd);
          note_stuck(file, key, true);
          return fail(records_busy());
        }
        err = wait_for_key(fd, file, key, left);
        if (err == ETIMEDOUT) return fail(records_busy());  // the descriptor went with the wait
      }
      if (err != 0) {
        ::close(fd);
        return fail(io_error_text(err));
      }
    }
    // A waiter woken on a lock file that was removed meanwhile holds a key nobody else meets
    // at: it takes the key again at the file the name leads to now.
    if (!still_named(fd, file)) {
      ::close(fd);
      continue;
    }
    note_stuck(file, key, false);
    KeyLock held(fd);
    remove_leftover_tmp_files(record);
    return held;
  }
}

void RecordMutex::lock() {
  threads_.lock();
  if (depth_++ > 0) return;
  busy_ = false;
  if (auto record = where_()) {
    auto held = lock_record(*record);
    if (held)
      across_ = std::move(*held);
    else
      busy_ = held.error().is(ErrorKind::Busy);
  }
}

void RecordMutex::unlock() {
  if (--depth_ == 0) {
    across_.release();
    busy_ = false;
  }
  threads_.unlock();
}

Result<void> RecordMutex::across() const {
  if (busy_) return fail(records_busy());
  return {};
}

}  // namespace vorn::core
