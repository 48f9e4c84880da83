#pragma once
// Every fsync and every write of a test program passes here first: a test can watch what was
// synced or make either call fail as a full disk would, without a disk of its own.
#include <functional>

namespace vorn::test {

// Called with the descriptor before the kernel syncs it; an answer other than 0 is the errno the
// call then fails with. Empty: every fsync goes straight to the kernel.
using FsyncHook = std::function<int(int fd)>;

// Sets the hook for as long as the guard lives.
class ScopedFsyncHook {
 public:
  explicit ScopedFsyncHook(FsyncHook hook);
  ~ScopedFsyncHook();
  ScopedFsyncHook(const ScopedFsyncHook&) = delete;
  ScopedFsyncHook& operator=(const ScopedFsyncHook&) = delete;
};

// The same for write(): called with the descriptor before any byte is written; an answer other
// than 0 fails the call with that errno and writes nothing.
using WriteHook = std::function<int(int fd)>;

class ScopedWriteHook {
 public:
  explicit ScopedWriteHook(WriteHook hook);
  ~ScopedWriteHook();
  ScopedWriteHook(const ScopedWriteHook&) = delete;
  ScopedWriteHook& operator=(const ScopedWriteHook&) = delete;
};

}  // namespace vorn::test
