/*
 * Covers the launcher's self-update from its parts to the whole: version parsing and ordering, the
 * nameless file that holds a package, and the install that swaps the executable, starts the new
 * one and asks the application to exit. The install tests work on real files in a temporary home,
 * mostly with small shell scripts as programs, while FakeApp records the exit request. Folder
 * listings and file contents then show what a finished or failed install leaves behind.
 */
#include "launcher/app/update_component.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "support/fake_app.h"
#include "support/temp_home.h"

using namespace vorn;
namespace fs = std::filesystem;

TEST(SemVer, ParsesOnlyWhatSemanticVersioningAllows) {
  struct Case {
    const char* text;
    bool ok;
  };
  // The whole text must match, so a leading "v" or space is refused. Leading zeros are refused in
  // the three numbers and in numeric pre-release parts ("beta.01"), and nothing may be empty after
  // "-" or "+". The last case is well formed, but twenty nines exceed the largest 64-bit number,
  // 18446744073709551615.
  const Case cases[] = {
      {"1.0.3", true},
      {"10.20.30", true},
      {"1.0.0-rc.1+build.5", true},
      {"1.0.0+20130313", true},
      {"1.0.0-0.3.7", true},
      {"1.0.0-x-y-z.--", true},
      {"1.0", false},
      {"1.0.0.0", false},
      {"01.0.0", false},
      {"1.0.0-", false},
      {"1.0.0-beta.01", false},
      {"1.0.0+", false},
      {"v1.0.0", false},
      {" 1.0.0", false},
      {"", false},
      {"1.0.0-be ta", false},
      {"99999999999999999999.0.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_semver(c.text).has_value(), c.ok);
  }
}

// Numeric parts compare as numbers, so beta.2 is below beta.11, and they rank below words, so
// alpha.1 is below alpha.beta. A pre-release is below its release. Build metadata counts here as
// well, as a last step: 1.0.0, then 1.0.0+a, then 1.0.0+b, although the standard gives it no
// weight in precedence.
TEST(SemVer, PrecedenceFollowsTheStandard) {
  // Each one is lower than the next.
  const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                         "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                         "1.0.0-rc.1",  "1.0.0",         "1.0.0+a",
                         "1.0.0+b",     "1.0.1",         "1.1.0",
                         "2.0.0",       "10.0.0"};
  // Compares neighbours only, in both directions, and each entry with itself; fourteen entries
  // give thirteen pairs.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    SCOPED_TRACE(std::string(chain[i]) + " < " + chain[i + 1]);
    auto a = *parse_semver(chain[i]);
    auto b = *parse_semver(chain[i + 1]);
    EXPECT_LT(compare_semver(a, b), 0);
    EXPECT_GT(compare_semver(b, a), 0);
    EXPECT_EQ(compare_semver(a, a), 0);
  }
}

namespace {

// A folder where even root cannot create a file, or nothing (then the case is skipped).
std::optional<fs::path> folder_refusing_writes(const fs::path& scratch) {
  // Permission bits stop an ordinary user but not root, so root is offered a kernel file system
  // that takes no new files instead.
  if (::geteuid() != 0) {
    fs::create_directories(scratch);
    fs::permissions(scratch, fs::perms::owner_read | fs::perms::owner_exec);
    return scratch;
  }
  for (const fs::path dir : {"/sys", "/proc"}) {
    const fs::path probe = dir / "vorn-write-probe";
    // O_EXCL makes the call fail if the name is already taken, so the cleanup below can only
    // remove a file that this call created.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      continue;
    }
    // Only these errors mean that writing is refused. Another one, such as ENOENT, says nothing
    // about permission, so the next folder is tried.
    if (errno == EACCES || errno == EROFS || errno == EPERM) return dir;
  }
  return std::nullopt;
}

// Sorted because directory_iterator gives no fixed order, and the tests compare whole lists.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A package file holding these bytes, made in `folder` (which it leaves as it found it).
UpdatePackage package_of(const fs::path& folder, std::string_view bytes) {
  fs::create_directories(folder);
  auto package = UpdatePackage::create(folder);
  EXPECT_TRUE(package) << package.error().text;
  EXPECT_TRUE(package->append(bytes));
  // The package sits inside the result, so it is moved out explicitly; returning *package alone
  // would ask for a copy.
  return std::move(*package);
}

// Polls for up to 500 × 10 ms, about five seconds, because a started program writes its file in
// its own time.
bool wait_for_file(const fs::path& p) {
  for (int i = 0; i < 500 && !fs::exists(p); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(p);
}

}  // namespace

TEST(UpdatePackage, HoldsItsBytesWithoutAName) {
  test::TempHome home;
  const fs::path folder = home.root() / "launcher";
  // Three MiB and five bytes: more than one piece when read back, and not a multiple of any
  // power-of-two buffer, so the last piece is a short one.
  std::string bytes((std::size_t{3} << 20) + 5, '\0');
  // i * 31 alone would repeat every 256 bytes; adding i / 7 makes the period 896, so swapped
  // pieces of a power-of-two size show up as a difference.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 7);
  UpdatePackage package = package_of(folder, std::string_view(bytes).substr(0, 1000));
  ASSERT_TRUE(package.append(std::string_view(bytes).substr(1000)));
  EXPECT_EQ(package.size(), bytes.size());
  // Nothing in the folder bears its name, so nothing of it outlives the process.
  EXPECT_TRUE(names_in(folder).empty());
  // Reading must begin at the first byte although the appends left off at the end, and the pieces
  // must arrive in order for the joined text to match.
  std::string back;
  std::size_t pieces = 0;
  ASSERT_TRUE(package.read([&](std::string_view piece) {
    back.append(piece);
    ++pieces;
  }));
  EXPECT_GT(pieces, 1u);
  EXPECT_EQ(back, bytes);
  // A folder that is not there holds no package.
  auto refused = UpdatePackage::create(home.root() / "missing");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, UpdateFailureKind::Other);
}

TEST(UpdateInstall, ReplacesTheExecutableStartsItAndEndsTheApplication) {
  test::TempHome home;
  test::FakeApp app;
  const fs::path dir = home.root() / "E";
  const fs::path exe = test::write_text(dir / "de-radarede", "old launcher");
  // The script leaves a marker beside itself, so the marker proves that the new program really ran
  // and was not merely put in place.
  const std::string package = "#!/bin/sh\necho started > '" + (dir / "marker").string() + "'\n";

  // The package is made in another folder, so the listing of dir at the end shows only what the
  // install itself leaves there.
  auto done = install_update(app, package_of(home.root() / "launcher", package), exe);
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_EQ(test::read_text(exe), package);
  EXPECT_NE(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::none);
  // The wait also settles the listing below, which expects the marker to be there.
  EXPECT_TRUE(wait_for_file(dir / "marker"));
  EXPECT_EQ(app.calls(), std::vector<std::string>{"exit 0"});
  // Neither the private copy nor the kept previous version stays behind.
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"de-radarede", "marker"}));
}

// Nobody but its owner may write the new program, whatever the old file allowed or the
// process's umask: no one else can put other code in its place before it next starts.
TEST(UpdateInstall, TheNewProgramIsWritableByItsOwnerAlone) {
  test::TempHome home;
  test::FakeApp app;
  const fs::path dir = home.root() / "E";
  const fs::path exe = test::write_text(dir / "de-radarede", "old launcher");
  fs::permissions(exe, fs::perms::all);
  // With the old file open to everyone and no umask, write rights copied from the old file or left
  // for the umask to remove would show up. The umask belongs to the whole process, so it is put
  // back before the first ASSERT can leave the test.
  const mode_t umask_before = ::umask(0);
  auto done = install_update(app, package_of(home.root() / "launcher", "#!/bin/sh\nexit 0\n"), exe);
  ::umask(umask_before);
  ASSERT_TRUE(done) << done.error().text;
  const fs::perms mode = fs::status(exe).permissions();
  EXPECT_EQ(mode & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);
  EXPECT_NE(mode & fs::perms::owner_exec, fs::perms::none);
}

// After a failed start the old bytes are back under the old name, no working copy is left beside
// them, and no exit is requested, so the running launcher carries on.
TEST(UpdateInstall, AVersionThatDoesNotStartLeavesTheOldOneInPlace) {
  test::TempHome home;
  test::FakeApp app;
  const fs::path dir = home.root() / "E";
  const fs::path exe = test::write_text(dir / "de-radarede", "#!/bin/sh\nexit 0\n");
  // No interpreter line and no ELF header: the system refuses to start it.
  auto done = install_update(
      app, package_of(home.root() / "launcher", std::string("\x01\x02not a program", 15)), exe);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, UpdateFailureKind::Other);
  EXPECT_EQ(test::read_text(exe), "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"de-radarede"});
  EXPECT_TRUE(app.calls().empty());
}

TEST(UpdateInstall, AFolderClosedForWritingIsASystemPackage) {
  test::TempHome home;
  test::FakeApp app;
  auto locked = folder_refusing_writes(home.root() / "locked");
  if (!locked) GTEST_SKIP() << "no folder here refuses writes";
  const fs::path exe = *locked / "de-radarede";
  // Recorded first so that the check afterwards compares with the folder's real earlier state,
  // whichever folder was found.
  const auto before = fs::exists(*locked / "de-radarede");

  auto done = install_update(app, package_of(home.root() / "launcher", "#!/bin/sh\n"), exe);
  ASSERT_FALSE(done);
  // A refused write beside the executable has its own failure kind, distinct from the Other that a
  // program failing to start gives.
  EXPECT_EQ(done.error().kind, UpdateFailureKind::SystemPackage) << done.error().text;
  EXPECT_EQ(fs::exists(exe), before);
  EXPECT_TRUE(app.calls().empty());
  // Only the folder made for this test gets its owner rights back; a system folder is left as it
  // was.
  if (*locked == home.root() / "locked")
    fs::permissions(*locked, fs::perms::owner_all, fs::perm_options::add);
}
