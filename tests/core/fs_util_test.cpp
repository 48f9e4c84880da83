#include "core/fs_util.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/temp_home.h"

using namespace vorn;
using namespace vorn::core;
namespace fs = std::filesystem;

namespace {

// The alphabet repeats every 26 bytes (index 25 is 'z', index 26 is 'a' again), so a piece lost or
// doubled in the middle usually shows in a comparison.
std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// Owns both ends of a pipe; -1 marks an end that needs no closing.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  void close_write() {
    ::close(fds[1]);
    // Without this the destructor would close the same number again, and by then it could belong
    // to another file.
    fds[1] = -1;
  }
};

// A SIGUSR1 handler without SA_RESTART, so that a blocked read or write is cut short.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction sa {};
    // An empty handler is enough to interrupt a call; with none installed, SIGUSR1 would end the
    // process.
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    EXPECT_EQ(::sigaction(SIGUSR1, &sa, &old_), 0);
  }
  ~InterruptingSignal() { ::sigaction(SIGUSR1, &old_, nullptr); }
  // Signals the thread fifty times a millisecond apart: some land while it is blocked.
  static void pester(std::thread& t) {
    // The thread must not have been joined yet, since its handle is used on every turn.
    for (int i = 0; i < 50; ++i) {
      ::pthread_kill(t.native_handle(), SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  struct sigaction old_ {};
};

}  // namespace

TEST(FsUtil, InterruptedWritesGoOnToTheEnd) {
  InterruptingSignal signal;
  // Far more than a pipe holds, written while nobody reads: the interrupted writes come back
  // short or with EINTR.
  const std::string bytes = pattern(1024 * 1024 + 7);
  Pipe p;
  bool ok = false;
  std::thread writer([&] {
    ok = write_all(p.fds[1], bytes);
    // The end of the data for read_all: while a write end stays open, the reader waits for more.
    p.close_write();
  });
  InterruptingSignal::pester(writer);
  // read_all appends, so these five bytes must survive in front, which is where the + 5 below
  // comes from.
  std::string got = "kept:";
  EXPECT_TRUE(read_all(p.fds[0], got));
  // The join must come before ok is read, because the writer thread sets it.
  writer.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(got.size(), bytes.size() + 5);
  EXPECT_TRUE(got == "kept:" + bytes);
}

TEST(FsUtil, AnInterruptedReadIsRetried) {
  InterruptingSignal signal;
  Pipe p;
  // Neither a byte count nor the usual -1 of a failure, so an untouched result stands out.
  ssize_t n = -2;
  char c = 0;
  std::thread reader([&] { n = read_some(p.fds[0], &c, 1); });
  // Nothing is in the pipe yet, so the read can only wait while the signals land.
  InterruptingSignal::pester(reader);
  ASSERT_TRUE(write_all(p.fds[1], "x"));
  reader.join();
  EXPECT_EQ(n, 1);
  EXPECT_EQ(c, 'x');
}

TEST(FsUtil, ReadFileAnswersBytesOrTheSystemText) {
  test::TempHome home;
  // The explicit length keeps the zero byte; the file has 200,002 bytes.
  const std::string bytes = pattern(200'000) + std::string("\0\xff", 2);
  struct Case {
    const char* name;
    fs::path path;
    Result<std::string> want;
  } cases[] = {
      {"file", test::write_text(home.root() / "f.bin", bytes), bytes},
      {"empty", test::write_text(home.root() / "empty", ""), std::string()},
      {"missing", home.root() / "nope", fail("No such file or directory (os error 2)")},
      {"folder", home.root(), fail("Is a directory (os error 21)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_file(c.path), c.want);
  }
}

TEST(FsUtil, PrivateFileIsOwnerOnlyWhateverTheUmask) {
  test::TempHome home;
  const fs::path target = home.root() / "cfg/values.json";
  test::write_text(target, "old");
  fs::permissions(target, fs::perms(0644));
  // Masks the owner's write bit too: a file merely created with 0600 would end up 0400, so the
  // expected 0600 needs the mode set explicitly.
  const mode_t old_mask = ::umask(0277);
  auto r = write_private_file_atomic(target, "new");
  ::umask(old_mask);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(test::read_text(target), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // One entry in the folder means that no temporary file stayed beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
            1);
}

TEST(FsUtil, KindChecksFollowLinksAndNeverThrow) {
  test::TempHome home;
  const fs::path file = test::write_text(home.root() / "file", "x");
  const fs::path dir = home.root() / "dir";
  fs::create_directories(dir);
  fs::create_symlink(file, home.root() / "to-file");
  fs::create_symlink(dir, home.root() / "to-dir");
  // The link itself exists but its target doesn't, so a check that follows links must answer no.
  fs::create_symlink(home.root() / "gone", home.root() / "dangling");
  struct Case {
    const char* name;
    bool exists, is_dir, is_file;
  } cases[] = {
      {"file", true, false, true},         {"dir", true, true, false},
      {"to-file", true, false, true},      {"to-dir", true, true, false},
      {"dangling", false, false, false},   {"missing", false, false, false},
      {"file/below", false, false, false},
  };
  // The path below a regular file fails with "not a directory" rather than "no such file", and
  // must still read as plain absence.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = home.root() / c.name;
    EXPECT_EQ(exists_following(p), c.exists);
    EXPECT_EQ(is_dir_following(p), c.is_dir);
    EXPECT_EQ(is_file_following(p), c.is_file);
  }
}

TEST(FsUtil, ForwardSlashesTurnEveryBackslash) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"net/minecraftforge/forge.jar", "net/minecraftforge/forge.jar"},
      {"net\\minecraftforge\\forge.jar", "net/minecraftforge/forge.jar"},
      {"\\\\server\\share/mixed\\", "//server/share/mixed/"},
      {"Мод\\файл.jar", "Мод/файл.jar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(forward_slashes(c.in), c.out);
  }
}
