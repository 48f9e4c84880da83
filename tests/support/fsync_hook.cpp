#include "support/fsync_hook.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace vorn::test {
namespace {

std::mutex g_hook_mutex;
FsyncHook g_hook;

}  // namespace

ScopedFsyncHook::ScopedFsyncHook(FsyncHook hook) {
  std::lock_guard lock(g_hook_mutex);
  g_hook = std::move(hook);
}

ScopedFsyncHook::~ScopedFsyncHook() {
  std::lock_guard lock(g_hook_mutex);
  g_hook = nullptr;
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
