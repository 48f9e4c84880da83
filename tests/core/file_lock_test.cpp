#include "core/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>

#include "support/temp_home.h"

using namespace vorn;
namespace fs = std::filesystem;

namespace {

// A child process that takes a lock through `take` (which keeps it) until it is killed; its pid
// once it holds the lock, -1 when it could not take it.
pid_t hold_in_child(const std::function<bool()>& take) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    const char ok = take() ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    while (true) ::pause();
  }
  char ok = 0;
  const bool held = child > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 'y';
  ::close(ready[0]);
  ::close(ready[1]);
  if (held) return child;
  if (child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  return -1;
}

TEST(FileLock, OneHolderAtATimeAndTheFileGoesWithTheHold) {
  test::TempHome home;
  const fs::path path = home.root() / "x.lock";
  auto first = core::try_lock_file(path);
  ASSERT_TRUE(first && *first) << (first ? "" : first.error());
  EXPECT_TRUE(fs::exists(path));
  // Another holder in this process (another thread's writer) is refused, not blocked.
  auto second = core::try_lock_file(path);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->has_value());
  std::atomic<bool> cancel{true};
  EXPECT_EQ(core::lock_file(path, cancel).error(), core::kCancelledText);

  (*first)->release();
  EXPECT_FALSE(fs::exists(path));
  auto third = core::lock_file(path);
  ASSERT_TRUE(third) << third.error();
  EXPECT_TRUE(third->held());
  // Moving keeps one hold.
  core::FileLock moved = std::move(*third);
  EXPECT_TRUE(moved.held());
  EXPECT_FALSE(core::try_lock_file(path)->has_value());

  EXPECT_FALSE(core::try_lock_file(home.root() / "no/such/folder/x.lock"));
}

TEST(FileLock, AHolderThatIsKilledFreesTheLockForTheNext) {
  test::TempHome home;
  const fs::path path = home.root() / "x.lock";
  const pid_t child = hold_in_child([&] {
    auto* held = new auto(core::try_lock_file(path));  // kept until the child is killed
    return *held && **held;
  });
  ASSERT_GT(child, 0);
  EXPECT_FALSE(core::try_lock_file(path)->has_value());  // another process has it
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The file it left behind is taken over, not refused.
  EXPECT_TRUE(fs::exists(path));
  auto mine = core::try_lock_file(path);
  ASSERT_TRUE(mine);
  EXPECT_TRUE(mine->has_value());
}

// Keys of one shared file: each key has one holder, in this process or another, and a killed
// holder's keys are free at once.
TEST(KeyLock, OneHolderPerKeyAcrossThreadsAndProcesses) {
  test::TempHome home;
  const fs::path file = home.root() / "keys.lock";
  auto first = core::try_lock_key(file, 7);
  ASSERT_TRUE(first && *first) << (first ? "" : first.error());
  EXPECT_FALSE(core::try_lock_key(file, 7)->has_value());
  auto other_key = core::try_lock_key(file, ~std::uint64_t{0});
  ASSERT_TRUE(other_key && *other_key);
  (*first)->release();
  auto again = core::try_lock_key(file, 7);
  ASSERT_TRUE(again && *again);
  again->reset();

  const pid_t child = hold_in_child([&] {
    auto* held = new auto(core::try_lock_key(file, 42));  // kept until the child is killed
    return *held && **held;
  });
  ASSERT_GT(child, 0);
  EXPECT_FALSE(core::try_lock_key(file, 42)->has_value());
  EXPECT_TRUE(core::try_lock_key(file, 43)->has_value());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(core::try_lock_key(file, 42)->has_value());

  // A link in the lock file's place is never followed.
  fs::create_symlink(home.root() / "elsewhere", home.root() / "link.lock");
  EXPECT_FALSE(core::try_lock_key(home.root() / "link.lock", 1));
}

}  // namespace
