/*
 * Tests copying in two steps: copy_folder_recursive walks a folder and fills a plan with path
 * pairs and a byte total, and copy_planned_files then carries the plan out, reporting progress and
 * watching the cancel flag. Files may change between the steps, so some tests write the plan by
 * hand or alter the source after planning. Everything runs on real files in a temporary home. One
 * further test covers opening a folder through an outside program.
 */
#include "launcher/base/file_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "core/runtime.h"
#include "launcher/base/storage.h"
#include "support/deadline.h"
#include "support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace test;

class FileCopyTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_data_root_for_tests(); }
  void TearDown() override { reset_data_root_for_tests(); }
  // Members are initialised in the order written, and src and dst are built from home, so it must
  // stay above them.
  TempHome home;
  fs::path src = home.root() / "src";
  fs::path dst = home.root() / "dst";
  core::CancelFlag cancel{false};
};

TEST_F(FileCopyTest, PlanLeavesOutLinksAndFilteredFolders) {
  write_text(src / "a.txt", "12345");
  write_text(src / "nested/deep/b.bin", "xy");
  write_text(src / "skip/c.txt", "zzz");
  write_text(home.root() / "outside/big", std::string(1000, 'o'));
  // Followed, this link would add 1000 bytes to the total; without it the plan holds 5 + 2 = 7.
  fs::create_directory_symlink(home.root() / "outside", src / "dirlink");
  fs::create_symlink(src / "a.txt", src / "filelink");
  CopyPlan plan;
  // True means leave out: the folder is dropped together with everything in it.
  auto filter = [&](const fs::path& p) { return p.filename() == "skip"; };
  ASSERT_TRUE(copy_folder_recursive(plan, src, dst, filter, cancel));
  EXPECT_EQ(plan.total_bytes, 7u);
  ASSERT_EQ(plan.entries.size(), 2u);
  for (const auto& [from, to] : plan.entries) EXPECT_EQ(dst / fs::relative(from, src), to);

  CopyPlan missing;
  // A source folder that does not exist gives an empty plan and not an error.
  EXPECT_TRUE(copy_folder_recursive(missing, home.root() / "nope", dst, {}, cancel));
  EXPECT_TRUE(missing.entries.empty());
  cancel = true;
  EXPECT_EQ(copy_folder_recursive(missing, src, dst, {}, cancel).error().text(), "Отменено");
}

TEST_F(FileCopyTest, CopiesAndReplacesThroughAHiddenPartFile) {
  write_text(src / "a.txt", "new content");
  write_text(src / "sub/b.txt", "b");
  write_text(dst / "a.txt", "old");
  CopyPlan plan;
  ASSERT_TRUE(copy_folder_recursive(plan, src, dst, {}, cancel));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  ASSERT_TRUE(copy_planned_files(
      plan, cancel, [&](std::uint64_t d, std::uint64_t t) { reports.emplace_back(d, t); }));
  EXPECT_EQ(read_text(dst / "a.txt"), "new content");
  EXPECT_EQ(read_text(dst / "sub/b.txt"), "b");
  EXPECT_FALSE(fs::exists(dst / ".a.txt.part"));
  ASSERT_GE(reports.size(), 2u);
  // A report of nothing done comes before the first copy, and the last one reaches the total: 11
  // bytes and 1 byte make 12.
  EXPECT_EQ(reports.front(), (std::pair<std::uint64_t, std::uint64_t>{0, 12}));
  EXPECT_EQ(reports.back(), (std::pair<std::uint64_t, std::uint64_t>{12, 12}));

  std::vector<std::pair<std::uint64_t, std::uint64_t>> empty_reports;
  ASSERT_TRUE(copy_planned_files(CopyPlan{}, cancel, [&](std::uint64_t d, std::uint64_t t) {
    empty_reports.emplace_back(d, t);
  }));
  // An empty plan still sends both the opening and the closing report, so a listener sees a start
  // and an end.
  EXPECT_EQ(empty_reports, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}, {0, 0}}));
}

TEST_F(FileCopyTest, CancelDuringALargeFileKeepsEarlierCopies) {
  write_text(src / "a_empty.txt", "");
  write_text(src / "big", std::string(10u << 20, 'b'));
  CopyPlan plan;
  // Written by hand to fix the order, since a folder walk promises none and the empty file must be
  // finished before the big one starts.
  plan.entries = {{src / "a_empty.txt", dst / "a_empty.txt"}, {src / "big", dst / "big"}};
  plan.total_bytes = 10u << 20;
  // The first chunk of the big file is reported at once; the cancel lands in the middle of it.
  auto r = copy_planned_files(plan, cancel, [&](std::uint64_t done, std::uint64_t) {
    // The empty file leaves done at 0, so the flag is first set while the big file is being
    // copied.
    if (done > 0) cancel = true;
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "Отменено");
  EXPECT_FALSE(fs::exists(dst / ".big.part"));
  EXPECT_FALSE(fs::exists(dst / "big"));
  EXPECT_TRUE(fs::exists(dst / "a_empty.txt"));
}

TEST_F(FileCopyTest, UnreadableSourceIsAPathError) {
  CopyPlan plan;
  plan.entries = {{src / "gone", dst / "gone"}};
  // The progress callback may be empty.
  auto r = copy_planned_files(plan, cancel, {});
  ASSERT_FALSE(r.has_value());
  // rfind with position 0 matches only at the start, so the message must begin with the source
  // path. Error 2 is ENOENT.
  EXPECT_EQ(r.error().rfind((src / "gone").string() + ": ", 0), 0u);
  EXPECT_NE(r.error().find("(os error 2)"), std::string::npos);
}

// A planned file that something else replaced before its turn (a pipe, a folder, a link out) is
// left out and counted, never waited on nor followed; the rest of the plan is copied.
TEST_F(FileCopyTest, AFileNoLongerRegularWhenCopiedIsSkipped) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> swap;
  };
  const fs::path outside = write_text(home.root() / "outside.txt", "outside");
  const Case cases[] = {
      {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"folder", [](const fs::path& p) { write_text(p / "inner.txt", "inner"); }},
      {"link", [&](const fs::path& p) { fs::create_symlink(outside, p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the last round left: b.txt may now be a pipe, a folder or a link. remove_all
    // deletes a link itself, not its target.
    fs::remove_all(src);
    fs::remove_all(dst);
    write_text(src / "a.txt", "a");
    write_text(src / "b.txt", "b");
    write_text(src / "c.txt", "c");
    CopyPlan plan;
    ASSERT_TRUE(copy_folder_recursive(plan, src, dst, {}, cancel));
    // Swapped only after planning, so the plan still lists b.txt as a regular file.
    fs::remove(src / "b.txt");
    c.swap(src / "b.txt");
    Result<std::uint32_t> copied;
    {
      // Opening a pipe for reading normally blocks until a writer comes, and none does here, so
      // the deadline bounds that wait. The braces end it as soon as the copy returns.
      Deadline deadline("the copy", std::chrono::seconds(60));
      copied = copy_planned_files(std::move(plan), cancel, {});
    }
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(*copied, 1u);
    EXPECT_EQ(read_text(dst / "a.txt"), "a");
    EXPECT_EQ(read_text(dst / "c.txt"), "c");
    // symlink_status looks at the name itself; a plain exists would follow a link and miss one
    // with no target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "b.txt")));
  }
}

TEST_F(FileCopyTest, ATargetNamedLikeATemporaryFileSurvives) {
  write_text(src / ".x.part", "keep me");
  write_text(src / "x", "x");
  CopyPlan plan;
  // The temporary name for "x" would be ".x.part", which the first entry has just created as a
  // real file. Copying "x" must neither overwrite nor remove it. The total is 7 + 1 = 8 bytes.
  plan.entries = {{src / ".x.part", dst / ".x.part"}, {src / "x", dst / "x"}};
  plan.total_bytes = 8;
  ASSERT_TRUE(copy_planned_files(plan, cancel, {}));
  EXPECT_EQ(read_text(dst / ".x.part"), "keep me");
  EXPECT_EQ(read_text(dst / "x"), "x");
}

TEST_F(FileCopyTest, OpenInExplorerCreatesAMissingFolder) {
  fs::path rec = home.root() / "opened.txt";
  // Stands in for the system's opener and writes each argument it gets on a line of its own.
  write_text(home.root() / "rec.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " + rec.string() + "\n");
  fs::permissions(home.root() / "rec.sh", fs::perms::owner_all);
  home.set_env("VORN_OPENER", (home.root() / "rec.sh").string());
  fs::path folder = home.root() / "a/b/c";
  ASSERT_TRUE(open_in_explorer(folder));
  EXPECT_TRUE(fs::is_directory(folder));
  // The opener runs on its own after the call returns, so this waits up to 100 × 50 ms, five
  // seconds, for its output.
  for (int i = 0; i < 100 && !fs::exists(rec); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(read_text(rec), "open\n" + folder.string() + "\n");
}

// A world's pre-sized region file is mostly holes: the copy keeps them instead of writing
// 4 GiB of real blocks, and the data between them arrives at its place.
TEST_F(FileCopyTest, ASparseFileStaysSparse) {
  const fs::path file = src / "saves/W/region/r.0.0.mca";
  const std::uint64_t size = std::uint64_t{4} << 30;
  struct Piece {
    std::uint64_t at;
    std::string bytes;
  };
  // One piece at the start, one behind a hole of nearly 1 GiB, and one whose four bytes end
  // exactly at the file size.
  const Piece pieces[] = {{0, "head"}, {std::uint64_t{1} << 30, "middle"}, {size - 4, "tail"}};
  {
    write_text(file, "");
    fs::resize_file(file, size);
    // Opening for both reading and writing keeps the resized file, where writing alone would
    // truncate it. The end of this block closes the stream, so the pieces are written out before
    // the copy starts.
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    for (const Piece& p : pieces) {
      out.seekp(static_cast<std::streamoff>(p.at));
      out.write(p.bytes.data(), static_cast<std::streamsize>(p.bytes.size()));
    }
  }
  CopyPlan plan;
  ASSERT_TRUE(copy_folder_recursive(plan, src, dst, {}, cancel));
  std::uint64_t last = 0;
  ASSERT_TRUE(copy_planned_files(std::move(plan), cancel,
                                 [&](std::uint64_t done, std::uint64_t) { last = done; }));
  const fs::path copy = dst / "saves/W/region/r.0.0.mca";
  EXPECT_EQ(fs::file_size(copy), size);
  // Progress counts holes as copied bytes, so it still ends at the full 4 GiB.
  EXPECT_EQ(last, size);
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  // st_blocks counts units of 512 bytes. 16 MiB leaves ample room for three small pieces, however
  // large the file system's blocks are, and is far below the 4 GiB of a filled file.
  EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, std::uint64_t{16} << 20);
  std::ifstream in(copy, std::ios::binary);
  for (const Piece& p : pieces) {
    SCOPED_TRACE(p.bytes);
    std::string got(p.bytes.size(), '\0');
    in.seekg(static_cast<std::streamoff>(p.at));
    in.read(got.data(), static_cast<std::streamsize>(got.size()));
    EXPECT_EQ(got, p.bytes);
  }
  // Filled with "x" so that the zeros must come from the file; a read that failed would leave the
  // letters and show up.
  std::string between(64, 'x');
  in.seekg(static_cast<std::streamoff>(std::uint64_t{2} << 30));
  in.read(between.data(), 64);
  EXPECT_EQ(between, std::string(64, '\0'));
}

}  // namespace
}  // namespace vorn
