#include "core/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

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
  EXPECT_EQ(core::lock_file(path, cancel).error().text(), core::kCancelledText);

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

// A record's key: held by one process at a time, free at once when its holder is killed, and
// the same key whatever way the path is written.
TEST(RecordLock, OneProcessAtATimeWhateverThePathLooksLike) {
  test::TempHome home;
  const fs::path record = home.root() / "records" / "manifest.json";
  fs::create_directories(record.parent_path());
  fs::create_symlink(record.parent_path(), home.root() / "via-link");
  EXPECT_EQ(core::file_lock_key(record),
            core::file_lock_key(home.root() / "via-link/manifest.json"));
  EXPECT_EQ(core::file_lock_key(record),
            core::file_lock_key(home.root() / "records/./manifest.json"));
  EXPECT_NE(core::file_lock_key(record), core::file_lock_key(home.root() / "records/other.json"));

  const fs::path keys = core::shared_lock_file("records");
  const pid_t child = hold_in_child([&] {
    auto* held = new auto(core::lock_record(home.root() / "via-link/manifest.json"));
    return static_cast<bool>(*held);
  });
  ASSERT_GT(child, 0);
  EXPECT_FALSE(core::try_lock_key(keys, core::file_lock_key(record))->has_value());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  auto mine = core::lock_record(record);
  ASSERT_TRUE(mine) << mine.error();
  EXPECT_TRUE(mine->held());
}

// Taken again on the thread that holds it, the record's lock only counts; the key goes with
// the outermost hold, and another thread waits for it.
TEST(RecordLock, TheFixedRecordsLockIsRecursiveAndHoldsTheKeyUntilTheOutermostRelease) {
  test::TempHome home;
  const fs::path record = home.root() / "config.properties";
  core::RecordMutex mutex([&]() -> std::optional<fs::path> { return record; });
  const fs::path keys = core::shared_lock_file("records");
  auto key_free = [&] {
    return core::try_lock_key(keys, core::file_lock_key(record))->has_value();
  };
  {
    std::lock_guard outer(mutex);
    {
      std::lock_guard inner(mutex);
      EXPECT_FALSE(key_free());
    }
    EXPECT_FALSE(key_free());  // the inner release kept it
    std::atomic<bool> other_had_it{false};
    std::thread other([&] {
      std::lock_guard theirs(mutex);
      other_had_it = true;
    });
    EXPECT_FALSE(other_had_it.load());
    mutex.unlock();  // hand it over, and take it back once the other thread is done
    other.join();
    mutex.lock();
    EXPECT_TRUE(other_had_it.load());
  }
  EXPECT_TRUE(key_free());
}

// A writer killed between its temporary file and the rename leaves the file behind: the next
// holder of the record removes it, and only it.
TEST(RecordLock, TakingTheRecordRemovesWhatKilledWritersLeft) {
  test::TempHome home;
  const fs::path dir = home.root() / "instances";
  fs::create_directories(dir);
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone), alive = std::to_string(::getppid());
  struct Case {
    std::string name;
    bool stays;
  };
  const Case cases[] = {
      {"manifest.json." + dead + ".0.tmp", false},     {"manifest.json." + dead + ".17.tmp", false},
      {"manifest.json." + alive + ".3.tmp", true},  // a live writer's
      {"prefs.json." + dead + ".0.tmp", true},      // another record's
      {"manifest.json.x" + dead + ".0.tmp", true},  // not of the writers' form
      {"manifest.json." + dead + ".0.tmp.keep", true}, {"manifest.json", true},
  };
  for (const auto& c : cases) test::write_text(dir / c.name, "x");
  auto held = core::lock_record(dir / "manifest.json");
  ASSERT_TRUE(held) << held.error();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(dir / c.name), c.stays);
  }
}

// Whether some thread or process now waits for a lock on the file with this inode
// (/proc/locks lists waiters behind "->").
bool someone_waits_on(ino_t inode) {
  std::ifstream locks("/proc/locks");
  const std::string suffix = ":" + std::to_string(inode);
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") == std::string::npos) continue;
    std::istringstream fields(line);
    for (std::string field; fields >> field;)
      if (field.ends_with(suffix)) return true;
  }
  return false;
}

ino_t inode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Waits (without a time of its own) until `done` holds or the deadline a hung run needs passes.
template <class F>
bool wait_until(F done) {
  for (int i = 0; i < 60000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

// The lock files are found through the data folder once it is named: whatever the environment
// says, every process on that data meets at the same file. Without one, the runtime folder is
// used only when it exists; a missing one is never made.
TEST(RecordLock, TheLockFileIsFoundThroughTheDataFolderAndNoRuntimeFolderIsMade) {
  test::TempHome home;
  const fs::path locks = home.root() / "data/launcher/locks";
  core::set_shared_lock_folder(locks);
  for (const char* runtime : {"/nowhere/run", ""}) {
    SCOPED_TRACE(runtime);
    if (*runtime)
      home.set_env("XDG_RUNTIME_DIR", runtime);
    else
      home.unset_env("XDG_RUNTIME_DIR");
    EXPECT_EQ(core::shared_lock_file("records"), locks / "records.lock");
    EXPECT_EQ(core::shared_lock_file("downloads"), locks / "downloads.lock");
    auto held = core::lock_record(home.root() / "manifest.json");
    ASSERT_TRUE(held) << held.error();
    EXPECT_TRUE(fs::is_regular_file(locks / "records.lock"));
  }
  core::set_shared_lock_folder({});

  const fs::path missing = home.root() / "gone/run";
  home.set_env("XDG_RUNTIME_DIR", missing.string());
  const fs::path file = core::shared_lock_file("records");
  EXPECT_FALSE(fs::exists(home.root() / "gone"));
  EXPECT_EQ(file.parent_path(), home.cache_home());
  home.set_env("XDG_RUNTIME_DIR", home.runtime_dir().string());
  EXPECT_EQ(core::shared_lock_file("records").parent_path(), home.runtime_dir());
}

// A waiter woken on a lock file that was removed while it waited holds a key nobody else meets
// at any more: it takes the key again at the file the name leads to now, and so waits for the
// holder there.
TEST(RecordLock, AWaiterWokenOnARemovedLockFileWaitsAgainAtTheNewOne) {
  test::TempHome home;
  core::set_shared_lock_folder(home.root() / "locks");
  const fs::path record = home.root() / "manifest.json";
  const fs::path file = core::shared_lock_file("records");
  auto first = core::lock_record(record);
  ASSERT_TRUE(first) << first.error();
  const ino_t old_file = inode_of(file);
  std::atomic<bool> got{false};
  auto waiter = std::async(std::launch::async, [&] {
    auto held = core::lock_record(record);
    got = true;
    return held;
  });
  ASSERT_TRUE(wait_until([&] { return someone_waits_on(old_file); }));

  fs::remove(file);
  auto second = core::lock_record(record);  // at the new file, free at once
  ASSERT_TRUE(second) << second.error();
  const ino_t new_file = inode_of(file);
  ASSERT_NE(new_file, old_file);
  first->release();
  // The waiter gets the old file's key, sees the file is gone, and waits at the new one.
  ASSERT_TRUE(wait_until([&] { return got.load() || someone_waits_on(new_file); }));
  EXPECT_FALSE(got.load()) << "two holders of one record at once";
  second->release();
  auto third = waiter.get();
  ASSERT_TRUE(third) << third.error();
  EXPECT_TRUE(third->held());
  EXPECT_FALSE(core::try_lock_key(file, core::file_lock_key(record))->has_value());
  core::set_shared_lock_folder({});
}

// A holder that keeps a record's key (a launcher stopped in a terminal) makes the others wait a
// bounded time, then answer busy by kind; while it keeps the key, the next wait answers at
// once; once it lets go, the key is had again. The fixed records' lock still takes turns among
// this process's threads, and their writers refuse.
TEST(RecordLock, AKeyKeptPastTheWaitAnswersBusy) {
  test::TempHome home;
  core::set_shared_lock_folder(home.root() / "locks");
  const fs::path record = home.root() / "config.properties";
  const pid_t child = hold_in_child([&] {
    auto* held = new auto(core::lock_record(record));  // kept until the child is killed
    return static_cast<bool>(*held);
  });
  ASSERT_GT(child, 0);
  auto busy = core::lock_record(record);
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().is(ErrorKind::Busy));
  EXPECT_EQ(busy.error().text(), core::kRecordsBusyText);
  auto again = core::lock_record(record);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is(ErrorKind::Busy));
  {
    core::RecordMutex mutex([&]() -> std::optional<fs::path> { return record; });
    std::lock_guard lock(mutex);
    auto write = mutex.across();
    ASSERT_FALSE(write);
    EXPECT_TRUE(write.error().is(ErrorKind::Busy));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The wait given up above gets the key now and hands it straight back.
  const fs::path file = core::shared_lock_file("records");
  ASSERT_TRUE(wait_until([&] {
    auto free = core::try_lock_key(file, core::file_lock_key(record));
    return free && free->has_value();
  }));
  auto mine = core::lock_record(record);
  ASSERT_TRUE(mine) << mine.error();
  {
    core::RecordMutex mutex([&]() -> std::optional<fs::path> { return home.root() / "other"; });
    std::lock_guard lock(mutex);
    EXPECT_TRUE(mutex.across());
  }
  core::set_shared_lock_folder({});
}

}  // namespace
