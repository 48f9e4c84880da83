#pragma once
// Advisory locks (flock) that hold across processes: two launchers on one game folder take turns
// writing the same file, as threads of one launcher do through their own locks. A lock file
// lives only while it is held: the holder removes it on release, and a waiter that got the lock
// on a file already removed tries again on the new one.
#include <filesystem>
#include <optional>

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

 private:
  friend Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path);
  FileLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::filesystem::path path_;
};

// One try: the lock, or none while another holder (in this process or another) has it. The
// system's text when the lock file cannot be made.
Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path);

// Waits for the lock, testing the token between tries ("Отменено" when it rises).
Result<FileLock> lock_file(const std::filesystem::path& path, CancelToken cancel = {});

}  // namespace vorn::core
