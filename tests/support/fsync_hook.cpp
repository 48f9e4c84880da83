#include "support/fsync_hook.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace vorn::test {
namespace {

std::mutex g_hook_mutex;
FsyncHook g_hook;

// Read without a lock on every write of the program: only a set hook costs more than a load.
std::atomic<bool> g_write_hook_set{false};
std::mutex g_write_hook_mutex;
WriteHook g_write_hook;
// A hook that writes (a log line, say) goes straight to the kernel.
thread_local bool t_in_write_hook = false;

}  // namespace

ScopedFsyncHook::ScopedFsyncHook(FsyncHook hook) {
  std::lock_guard lock(g_hook_mutex);
  g_hook = std::move(hook);
}

ScopedFsyncHook::~ScopedFsyncHook() {
  std::lock_guard lock(g_hook_mutex);
  g_hook = nullptr;
}

ScopedWriteHook::ScopedWriteHook(WriteHook hook) {
  std::lock_guard lock(g_write_hook_mutex);
  g_write_hook = std::move(hook);
  g_write_hook_set.store(true);
}

ScopedWriteHook::~ScopedWriteHook() {
  std::lock_guard lock(g_write_hook_mutex);
  g_write_hook_set.store(false);
  g_write_hook = nullptr;
}

}  // namespace vorn::test

extern "C" int fsync(int fd) {
  {
    std::lock_guard lock(vorn::test::g_hook_mutex);
    if (vorn::test::g_hook)
      if (const int err = vorn::test::g_hook(fd); err != 0) {
        errno = err;
        return -1;
      }
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" ssize_t write(int fd, const void* buffer, size_t size) {
  using namespace vorn::test;
  if (g_write_hook_set.load() && !t_in_write_hook) {
    int err = 0;
    {
      std::lock_guard lock(g_write_hook_mutex);
      if (g_write_hook) {
        t_in_write_hook = true;
        err = g_write_hook(fd);
        t_in_write_hook = false;
      }
    }
    if (err != 0) {
      errno = err;
      return -1;
    }
  }
  return static_cast<ssize_t>(::syscall(SYS_write, fd, buffer, size));
}
