#pragma once
// Advisory locks (flock) that hold across processes: two launchers on one game folder take turns
// writing the same file, as threads of one launcher do through their own locks. A lock file
// lives only while it is held: the holder removes it on release, and a waiter that got the lock
// on a file already removed tries again on the new one.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/cancel.h"
#include "core/result.h"

namespace vorn::core {

class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  bool held() const { return fd_ >= 0; }
  // Gives the lock up now (also done when this goes).
  void release();
  // Gives the lock up and leaves the file where it is, as a holder that was killed would.
  void abandon();

 private:
  friend Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path);
  friend Result<std::optional<FileLock>> try_lock_existing_file(const std::filesystem::path& path);
  FileLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::filesystem::path path_;
};

// A lock on one key of a shared lock file: a one-byte range of it, locked for its own open file
// description, so holders take turns across processes and across threads of one process while
// no file is made or removed per key. Given up when this goes, or when its process ends.
class KeyLock {
 public:
  KeyLock() = default;
  KeyLock(KeyLock&& other) noexcept;
  KeyLock& operator=(KeyLock&& other) noexcept;
  KeyLock(const KeyLock&) = delete;
  KeyLock& operator=(const KeyLock&) = delete;
  ~KeyLock();

  bool held() const { return fd_ >= 0; }
  void release();

 private:
  friend Result<std::optional<KeyLock>> try_lock_key(const std::filesystem::path& file,
                                                     std::uint64_t key);
  friend Result<KeyLock> lock_record(const std::filesystem::path& record);
  explicit KeyLock(int fd) : fd_(fd) {}

  int fd_ = -1;
};

// One try at `key` of `file` (made when missing, never followed through a link): the lock, or
// none while another holder has that key. The system's text when the file cannot be opened.
Result<std::optional<KeyLock>> try_lock_key(const std::filesystem::path& file, std::uint64_t key);

// One try: the lock, or none while another holder (in this process or another) has it. The
// system's text when the lock file cannot be made.
Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path);

// The same for a lock file that must be there already (a mark a job left): none also when it is
// missing. Nothing is made.
Result<std::optional<FileLock>> try_lock_existing_file(const std::filesystem::path& path);

// Whether the lock file is there and nobody holds it (its holder is gone); nothing is made,
// taken or removed.
bool lock_file_abandoned(const std::filesystem::path& path);

// Waits for the lock, testing the token between tries ("Отменено" when it rises).
Result<FileLock> lock_file(const std::filesystem::path& path, CancelToken cancel = {});

// The folder of the shared lock files: "locks" in the data folder's launcher folder, named
// once the data folder is known (and emptied when it is forgotten). Every process on the same
// data then meets at the same files, whatever its environment says.
void set_shared_lock_folder(std::filesystem::path folder);

// The lock file for a kind of key lock ("downloads", "records"): "<kind>.lock" in the shared
// lock folder. A process that names no data folder (a tool, a test of these locks) uses this
// user's runtime folder when it exists (it is never made), else the cache folder, else the
// temporary folder, the first that takes the file.
std::filesystem::path shared_lock_file(std::string_view kind);

// The key of a file in a shared lock file: the same for every process that names the file,
// through links and "." parts alike.
std::uint64_t file_lock_key(const std::filesystem::path& file);

// "Другой запущенный лаунчер держит файлы лаунчера и не отвечает — закрой его и попробуй ещё
// раз": a record's key that another process kept past the wait (a launcher stopped in a
// terminal, say). Of kind busy.
inline constexpr std::string_view kRecordsBusyText =
    "Другой запущенный лаунчер держит файлы лаунчера и не отвечает — закрой его и попробуй ещё "
    "раз";

// Waits for the key of a shared record (a state file that several launchers load, change and
// save): writers in this process and in others take turns. The wait is bounded: a key held
// past it answers kRecordsBusyText, and while that holder keeps it, later waits for the same
// key answer so at once. Before it answers, the temporary files that killed writers of the
// record left behind are removed (no writer of it is at work while the key is held). The
// system's text when the lock file cannot be opened.
Result<KeyLock> lock_record(const std::filesystem::path& record);

// The lock of one shared record at a fixed place (the instance manifest, the settings, the
// account file), for std::lock_guard: recursive on one thread, and the outermost hold also
// holds the record's key across processes (waited for as lock_record does). `where` names the
// record's path at that moment (the data root can change); when it cannot be named, or the lock
// file cannot be opened, threads of this process still take turns and the operation meets its
// own error.
class RecordMutex {
 public:
  explicit RecordMutex(std::function<std::optional<std::filesystem::path>()> where)
      : where_(std::move(where)) {}
  RecordMutex(const RecordMutex&) = delete;
  RecordMutex& operator=(const RecordMutex&) = delete;

  void lock();
  void unlock();

  // For the holder, before it writes the record: the busy error when another process kept the
  // key past the wait (a read under such a hold is still whole, a write would undo the other's).
  Result<void> across() const;

 private:
  std::function<std::optional<std::filesystem::path>()> where_;
  std::recursive_mutex threads_;
  int depth_ = 0;  // under threads_
  KeyLock across_;
  std::atomic<bool> busy_{false};  // the outermost hold could not have the key
};

}  // namespace vorn::core
