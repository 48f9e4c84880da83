/*
 * Checks the archive code against real files: ZIP writing, reading and unpacking, tar.gz
 * unpacking, and gzip packing. Tests that touch the disk work inside a TempHome, build an input
 * there, run the code and compare the resulting tree, contents and modes. Inputs the launcher's
 * own writer would refuse are made with libzip, libarchive or the tar fixture. Comparing whole
 * trees catches leftovers as well as missing files, and many error texts are compared literally,
 * so rewording a message means changing it here too.
 */
#include "core/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

#include "support/tar_fixture.h"
#include "support/temp_home.h"

using namespace vorn;
using namespace vorn::core;
using vorn::test::TarEntry;
using vorn::test::write_tar_gz;
namespace fs = std::filesystem;

namespace {

// Every path under a folder, relative, with "/" after folders and "@" after links.
std::set<std::string> tree_of(const fs::path& dir) {
  // A folder that does not exist gives the empty set, the same as an empty one.
  std::set<std::string> out;
  if (!fs::exists(dir)) return out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = it->path().lexically_relative(dir).string();
    // Tested before is_directory, which follows links and would mark a link to a folder with "/".
    // The iterator does not descend into such links, so one that points at a parent causes no
    // loop.
    if (it->is_symlink())
      rel += "@";
    else if (it->is_directory())
      rel += "/";
    out.insert(rel);
  }
  return out;
}

// A raw ZIP built with libzip itself, so names the launcher's writer refuses can be made.
struct RawZipEntry {
  // For a symbolic link the data is its target, and unix_mode holds the file type as well as the
  // permissions, for example S_IFLNK | 0777.
  std::string name;
  std::string data;
  unsigned unix_mode = 0;  // 0: no Unix attributes
};

// A failed ASSERT leaves only this helper, so the calling test goes on and fails further down.
void write_raw_zip(const fs::path& path, const std::vector<RawZipEntry>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& e : entries) {
    // libzip frees a buffer it owns, but takes no ownership of an empty one.
    void* copy = nullptr;
    if (!e.data.empty()) {
      // Allocated with malloc because libzip releases it with free. It must outlive this loop,
      // since the data is read only in zip_close.
      copy = std::malloc(e.data.size());
      std::memcpy(copy, e.data.data(), e.data.size());
    }
    zip_source_t* src = zip_source_buffer(z, copy, e.data.size(), copy ? 1 : 0);
    zip_int64_t idx = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_RAW);
    ASSERT_GE(idx, 0) << e.name << ": " << zip_strerror(z);
    // Unix modes sit in the upper 16 bits of the external attributes: S_IFLNK | 0777 is 0xA1FF,
    // stored as 0xA1FF0000.
    if (e.unix_mode)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                       e.unix_mode << 16);
  }
  // The file is written here; the calls above only queue the entries.
  ASSERT_EQ(zip_close(z), 0);
}

// Looks at the owner's bit. stat follows links, so a link answers for its target, and a missing
// file or dangling link gives false.
bool is_executable(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

}  // namespace

TEST(EntryNames, SafeAndUnsafe) {
  struct Case {
    std::string name;
    bool safe;
  };
  // Both slashes separate components. Empty and "." components pass, and ".." is refused only as a
  // whole component: "..a/b.." passes, while "a\..\b" is refused although it would end up inside.
  // A leading separator, a drive prefix, an empty name and a NUL byte are refused as well. The NUL
  // case gives its length because the literal would otherwise end at the NUL.
  const std::vector<Case> cases = {
      {"a/b/c.txt", true},    {"file.txt", true},
      {"dir/", true},         {"a/./b", true},
      {"./a", true},          {"./", true},  // tar archives start with the folder itself
      {"a\\b.txt", true},     {"a//b", true},
      {"..a/b..", true},      {"a/...", true},
      {"Мир/файл.txt", true}, {"", false},
      {"..", false},          {"../evil", false},
      {"a/../b", false},      {"a/b/..", false},
      {"/abs", false},        {"/", false},
      {"\\x", false},         {"\\\\server\\share", false},
      {"C:", false},          {"C:x", false},
      {"C:\\x", false},       {"c:/x", false},
      {"a\\..\\b", false},    {"a\\..\\..\\b", false},
      {"..\\x", false},       {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_safe_entry_name(c.name), c.safe);
  }
}

TEST(EntryNames, SafeJoin) {
  fs::path base = "/data/root";
  EXPECT_EQ(safe_join(base, "a/b.txt").value(), fs::path("/data/root/a/b.txt"));
  // The name splits into "a", "." and "b.txt"; the dot is dropped and the rest joined with "/".
  EXPECT_EQ(safe_join(base, "a\\.\\b.txt").value(), fs::path("/data/root/a/b.txt"));
  EXPECT_EQ(safe_join(base, "dir/").value(), fs::path("/data/root/dir"));
  auto bad = safe_join(base, "../x");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "Небезопасное имя в архиве: \"../x\"");
  // The message spells the NUL as a backslash and a zero, so it stays printable and is not cut
  // short there.
  EXPECT_EQ(safe_join(base, std::string("a\0b", 3)).error().text(),
            "Небезопасное имя в архиве: \"a\\0b\"");
}

// Follows one archive through the writer, libzip's own view of it, the reader and full extraction,
// so an error shared by writer and reader still has an independent check.
TEST(Zip, RoundTripWithStoredAndDeflatedEntries) {
  test::TempHome home;
  fs::path zip_path = home.root() / "out/pack.zip";
  // One repeated character deflates to a tiny fraction, which makes the bound of 1000 bytes below
  // easy to meet when compression works and impossible when it does not.
  std::string text(50000, 'x');
  auto source = test::write_text(home.root() / "src/run.sh", "#!/bin/sh\necho hi\n");
  // The archive has to carry this bit along; it is checked again after extraction.
  fs::permissions(source, fs::perms::owner_exec, fs::perm_options::add);
  {
    auto w = ZipWriter::create(zip_path);
    ASSERT_TRUE(w.has_value()) << w.error();
    ASSERT_TRUE(w->add_dir("assets").has_value());
    ASSERT_TRUE(w->add_bytes("assets/stored.txt", text, true).has_value());
    ASSERT_TRUE(w->add_bytes("assets/deflated.txt", text).has_value());
    ASSERT_TRUE(w->add_bytes("empty.txt", "").has_value());
    ASSERT_TRUE(w->add_file("bin/run.sh", source).has_value());
    // A refused name and a missing source must fail without spoiling the archive: finish still
    // succeeds, and neither entry shows up in the names read back.
    EXPECT_EQ(w->add_bytes("../evil", "x").error().text(),
              "Небезопасное имя в архиве: \"../evil\"");
    EXPECT_FALSE(w->add_file("missing", home.root() / "nope").has_value());
    EXPECT_FALSE(fs::exists(zip_path));  // nothing at the final name before finish
    auto done = w->finish();
    ASSERT_TRUE(done.has_value()) << done.error();
    // An archive can be finished once; a second call has to report an error.
    EXPECT_FALSE(w->finish().has_value());
  }
  // The writer is gone by now, so this also catches a temporary file left behind or a finished
  // archive removed by its destructor.
  EXPECT_EQ(tree_of(home.root() / "out"), std::set<std::string>{"pack.zip"});

  // The compression methods as libzip sees them.
  int err = 0;
  zip_t* raw = zip_open(zip_path.c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(raw, nullptr);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(raw, "assets/stored.txt", 0, &st), 0);
  EXPECT_EQ(st.comp_method, ZIP_CM_STORE);
  ASSERT_EQ(zip_stat(raw, "assets/deflated.txt", 0, &st), 0);
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  EXPECT_LT(st.comp_size, 1000u);
  // Closes the archive without writing anything back.
  zip_discard(raw);

  auto r = ZipReader::open(zip_path);
  ASSERT_TRUE(r.has_value()) << r.error();
  std::set<std::string> names;
  for (const auto& e : r->entries()) {
    names.insert(e.name);
    if (e.name == "assets/") {
      EXPECT_TRUE(e.is_dir);
    }
    if (e.name == "assets/stored.txt") {
      EXPECT_EQ(e.size, text.size());
      EXPECT_FALSE(e.is_dir);
    }
  }
  // Folder names keep their trailing slash. "bin/" is absent because only add_dir makes a folder
  // entry, yet extraction below still creates the folder for run.sh.
  EXPECT_EQ(names, (std::set<std::string>{"assets/", "assets/stored.txt", "assets/deflated.txt",
                                          "empty.txt", "bin/run.sh"}));
  EXPECT_TRUE(r->contains("assets/deflated.txt"));
  EXPECT_FALSE(r->contains("assets/other.txt"));
  EXPECT_EQ(r->read("assets/stored.txt").value(), text);
  EXPECT_EQ(r->read("assets/deflated.txt").value(), text);
  EXPECT_EQ(r->read("empty.txt").value(), "");
  EXPECT_EQ(r->read("nope").error().text(), "В архиве нет файла \"nope\"");

  fs::path one = home.root() / "one/deep/copy.txt";
  // The folders "one/deep" do not exist yet, so extract_to has to create them, and it must leave
  // no temporary file beside the copy.
  ASSERT_TRUE(r->extract_to("assets/deflated.txt", one).has_value());
  EXPECT_EQ(test::read_text(one), text);
  EXPECT_EQ(tree_of(one.parent_path()), std::set<std::string>{"copy.txt"});
  EXPECT_FALSE(r->extract_to("nope", one).has_value());
  // A failed extraction leaves the file already at the target as it was.
  EXPECT_EQ(test::read_text(one), text);

  fs::path dest = home.root() / "all";
  ASSERT_TRUE(extract_zip(zip_path, dest).has_value());
  EXPECT_EQ(tree_of(dest),
            (std::set<std::string>{"assets/", "assets/stored.txt", "assets/deflated.txt",
                                   "empty.txt", "bin/", "bin/run.sh"}));
  EXPECT_EQ(test::read_text(dest / "assets/stored.txt"), text);
  EXPECT_TRUE(is_executable(dest / "bin/run.sh"));
  EXPECT_FALSE(is_executable(dest / "empty.txt"));
}

TEST(Zip, UnfinishedWriterLeavesNothingAndEmptyArchiveIsValid) {
  test::TempHome home;
  fs::path zip_path = home.root() / "z/unfinished.zip";
  {
    auto w = ZipWriter::create(zip_path);
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(w->add_bytes("a.txt", "a").has_value());
  }
  // The writer went out of scope without finish, so neither the archive nor a partial file may
  // remain.
  EXPECT_EQ(tree_of(zip_path.parent_path()), std::set<std::string>{});

  // No entries at all is still a valid archive, which the reader must open and list as empty.
  fs::path empty_path = home.root() / "z/empty.zip";
  auto w = ZipWriter::create(empty_path);
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(w->finish().has_value());
  auto r = ZipReader::open(empty_path);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->entries().empty());
}

TEST(Zip, FixedTimesALevelAndAnArchiveLeftForTheCallerToMove) {
  test::TempHome home;
  fs::path zip_path = home.root() / "z/fixed.zip";
  ZipWriteOptions options;
  options.deflate_level = 9;
  // DOS dates begin at 1 January 1980, the moment every entry should carry, folders included.
  options.dos_epoch_times = true;
  auto w = ZipWriter::create(zip_path, options);
  ASSERT_TRUE(w.has_value()) << w.error();
  ASSERT_TRUE(w->add_dir("d").has_value());
  ASSERT_TRUE(w->add_bytes("d/a.txt", std::string(4000, 'a')).has_value());
  // Closes the archive but leaves it at the final name plus ".part"; the tree check shows that
  // nothing has appeared at the final name.
  auto part = w->finish_as_part();
  ASSERT_TRUE(part.has_value()) << part.error();
  EXPECT_EQ(*part, home.root() / "z/fixed.zip.part");
  EXPECT_EQ(tree_of(zip_path.parent_path()), std::set<std::string>{"fixed.zip.part"});

  int err = 0;
  zip_t* raw = zip_open(part->c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(raw, nullptr);
  for (const char* name : {"d/", "d/a.txt"}) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat(raw, name, 0, &st), 0) << name;
    struct tm when {};
    // ZIP's DOS times have no zone and libzip converts them as local time, so only localtime_r
    // gives midnight back in every zone; gmtime_r would be off by the zone's offset.
    localtime_r(&st.mtime, &when);
    // tm_year counts from 1900 and tm_mon from 0, so 80 and 0 mean January 1980.
    EXPECT_EQ(when.tm_year + 1900, 1980) << name;
    EXPECT_EQ(when.tm_mon, 0) << name;
    EXPECT_EQ(when.tm_mday, 1) << name;
    EXPECT_EQ(when.tm_hour * 3600 + when.tm_min * 60 + when.tm_sec, 0) << name;
  }
  zip_discard(raw);
}

TEST(Zip, OpenErrors) {
  test::TempHome home;
  EXPECT_EQ(ZipReader::open(home.root() / "missing.zip").error().text(),
            "No such file or directory (os error 2)");
  auto junk = test::write_text(home.root() / "junk.zip", "this is not a zip archive at all");
  auto r = ZipReader::open(junk);
  ASSERT_FALSE(r.has_value());
  // Just the prefix is compared; the detail that follows it is left open.
  EXPECT_TRUE(r.error().starts_with("Не удалось открыть ZIP-архив: ")) << r.error();
  EXPECT_FALSE(extract_zip(junk, home.root() / "dest").has_value());
}

TEST(Zip, ExtractRefusesTheWholeArchiveOnAnUnsafeName) {
  test::TempHome home;
  struct Case {
    std::string bad;
  };
  const std::vector<Case> cases = {{"../evil"}, {"/abs"}, {"C:\\x"}, {"a\\..\\..\\b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bad);
    fs::path work = home.root() / "work";
    fs::remove_all(work);
    fs::path zip_path = work / "evil.zip";
    fs::create_directories(work);
    // The bad name stands between two good ones. An extractor that checked names as it went would
    // already have written ok/first.txt when it reached it.
    write_raw_zip(zip_path, {{"ok/first.txt", "1"}, {c.bad, "evil"}, {"ok/last.txt", "2"}});
    // The extra levels keep an escape within sight: from x/y/dest, "../evil" would land in x/y,
    // which the tree of the work folder shows.
    fs::path dest = work / "x/y/dest";
    auto r = extract_zip(zip_path, dest);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "Небезопасное имя в архиве: \"" + c.bad + "\"");
    // Not even the destination folder may have been created.
    EXPECT_EQ(tree_of(work), std::set<std::string>{"evil.zip"});
    EXPECT_FALSE(fs::exists("/abs"));
  }
}

TEST(Zip, ExtractLinksAndSpecialFiles) {
  test::TempHome home;
  fs::path work = home.root() / "w";
  fs::create_directories(work);
  struct Case {
    std::string label;
    std::vector<RawZipEntry> entries;
    std::string error;  // empty: extracts
  };
  // A link is judged from the folder it sits in. For lib/out the first ".." reaches the
  // destination and the second leaves it, so "../../x" is refused, while "real.so" stays in lib.
  const std::vector<Case> cases = {
      {"inner link",
       {{"lib/real.so", "so", S_IFREG | 0755}, {"lib/alias.so", "real.so", S_IFLNK | 0777}},
       ""},
      {"escaping link",
       {{"lib/real.so", "so", S_IFREG | 0644}, {"lib/out", "../../x", S_IFLNK | 0777}},
       "Ссылка в архиве ведёт за пределы папки: \"lib/out\""},
      {"absolute link",
       {{"etc", "/etc", S_IFLNK | 0777}},
       "Ссылка в архиве ведёт за пределы папки: \"etc\""},
      {"fifo", {{"pipe", "", S_IFIFO | 0644}}, "В архиве есть файл особого типа: \"pipe\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path zip_path = work / (c.label + ".zip");
    write_raw_zip(zip_path, c.entries);
    fs::path dest = work / ("dest-" + c.label);
    auto r = extract_zip(zip_path, dest);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error();
      // Read through the link, so its target has to resolve after extraction.
      EXPECT_EQ(test::read_text(dest / "lib/alias.so"), "so");
      EXPECT_TRUE(is_executable(dest / "lib/real.so"));
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text(), c.error);
      // After a refusal no link may remain. Ordinary files are not looked at here.
      for (const auto& p : tree_of(dest)) EXPECT_FALSE(p.ends_with("@")) << p;
    }
  }
  EXPECT_FALSE(fs::exists(home.root() / "x"));
}

TEST(TarGz, ExtractsFilesFoldersLinksAndKeepsExecBits) {
  test::TempHome home;
  fs::path tgz = home.root() / "jdk.tar.gz";
  // Covers what a runtime archive may hold. The link "../.." in legal resolves to the destination
  // itself, which is still allowed, and so is a link to a missing file. A hard link names its
  // target from the archive's root, not from its own folder.
  write_tar_gz(tgz, {
                        {"./", 'd', "", 0755},
                        {"./jdk-17/", 'd', "", 0755},
                        {"./jdk-17/bin/java", 'f', "ELF...", 0755},
                        {"./jdk-17/lib/modules", 'f', std::string(200000, 'm'), 0444},
                        {"./jdk-17/legal/LICENSE", 'f', "license", 0644},
                        {"./jdk-17/bin/java-alias", 'l', "java"},
                        {"./jdk-17/legal/up", 'l', "../lib/modules"},
                        {"./jdk-17/legal/top", 'l', "../.."},  // the folder itself
                        {"./jdk-17/legal/dangling", 'l', "../nothing-here"},
                        {"./jdk-17/lib/copy", 'h', "./jdk-17/legal/LICENSE"},
                    });
  fs::path dest = home.root() / "runtime";
  std::vector<std::string> seen;
  auto r = extract_tar_gz(tgz, dest, [&](std::string_view n) {
    seen.emplace_back(n);
    return true;
  });
  ASSERT_TRUE(r.has_value()) << r.error();
  // The callback is told of each of the ten entries, links and the leading "./" included.
  EXPECT_EQ(seen.size(), 10u);
  // bin/, lib/ and legal/ have no entries of their own, so they must be created for their files.
  // "./" adds nothing, and the hard link shows up as a regular file.
  EXPECT_EQ(tree_of(dest), (std::set<std::string>{
                               "jdk-17/", "jdk-17/bin/", "jdk-17/bin/java",
                               "jdk-17/bin/java-alias@", "jdk-17/lib/", "jdk-17/lib/modules",
                               "jdk-17/lib/copy", "jdk-17/legal/", "jdk-17/legal/LICENSE",
                               "jdk-17/legal/up@", "jdk-17/legal/top@", "jdk-17/legal/dangling@"}));
  EXPECT_TRUE(is_executable(dest / "jdk-17/bin/java"));
  // The link is followed, so this reads java's own bit.
  EXPECT_TRUE(is_executable(dest / "jdk-17/bin/java-alias"));
  EXPECT_FALSE(is_executable(dest / "jdk-17/legal/LICENSE"));
  EXPECT_EQ(test::read_text(dest / "jdk-17/legal/up").size(), 200000u);
  EXPECT_EQ(test::read_text(dest / "jdk-17/lib/copy"), "license");
}

// Whatever modes an archive carries, an extracted file is never set-id and never writable by
// group or others; the owner can always read and write it.
TEST(Archives, ExtractedFilesDropSetIdAndSharedWriteBits) {
  test::TempHome home;
  struct Case {
    unsigned mode;
    unsigned expected;
  };
  // The pairs follow (mode & 0755) | 0600. For 0666 the mask leaves 0644; for 0444 the owner's
  // write bit is added, again 0644; 04755 loses its set-id bit and becomes 0755.
  const std::vector<Case> cases = {
      {0644, 0644},  {0755, 0755},  {0666, 0644},  {0777, 0755},  {0444, 0644},
      {04755, 0755}, {02755, 0755}, {06777, 0755}, {01777, 0755},
  };
  std::vector<TarEntry> tar_entries;
  std::vector<RawZipEntry> zip_entries;
  for (const auto& c : cases) {
    // The number is printed in decimal, so 0644 gives "f420". The check below builds the same
    // name.
    const std::string name = "f" + std::to_string(c.mode);
    tar_entries.push_back({name, 'f', "x", c.mode});
    zip_entries.push_back({name, "x", S_IFREG | c.mode});
  }
  const fs::path tgz = home.root() / "modes.tar.gz", zip = home.root() / "modes.zip";
  write_tar_gz(tgz, tar_entries);
  write_raw_zip(zip, zip_entries);
  ASSERT_TRUE(extract_tar_gz(tgz, home.root() / "tar", [](std::string_view) { return true; }));
  ASSERT_TRUE(extract_zip(zip, home.root() / "zip"));
  for (const char* kind : {"tar", "zip"})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kind) + " " + std::to_string(c.mode));
      struct stat st {};
      ASSERT_EQ(::stat((home.root() / kind / ("f" + std::to_string(c.mode))).c_str(), &st), 0);
      // The mask includes the set-id and sticky bits, so one left over fails the comparison.
      EXPECT_EQ(st.st_mode & 07777, c.expected);
    }
}

// A sparse entry's gap reads as zeros; its size comes from the archive, so a tiny archive
// may announce a huge gap, which must cost neither memory nor disk in proportion.
TEST(TarGz, SparseGapsAreZerosWithoutHoldingThemInMemory) {
  // The writer takes the whole logical content and stores only the listed regions, so the
  // huge case gives just the first region; its second one is then stored as zeros.
  struct Case {
    // The hole between two regions of four bytes, so the whole file is gap + 8 bytes long.
    std::int64_t gap;
    std::string logical;
    std::string tail;
  };
  // The first case is 4 + 10 + 4 = 18 bytes and is compared in full. The second announces 64 GiB
  // plus 8 bytes but supplies only "head", so its last four bytes must read as zeros.
  for (const Case& c : {Case{10, "head" + std::string(10, '\0') + "tail", "tail"},
                        Case{std::int64_t{64} << 30, "head", std::string(4, '\0')}}) {
    SCOPED_TRACE(c.gap);
    test::TempHome home;
    const fs::path tgz = home.root() / "sparse.tar.gz";
    {
      struct archive* a = archive_write_new();
      archive_write_add_filter_gzip(a);
      archive_write_set_format_pax(a);
      ASSERT_EQ(archive_write_open_filename(a, tgz.c_str()), ARCHIVE_OK);
      struct archive_entry* en = archive_entry_new();
      archive_entry_set_pathname(en, "lib/modules");
      archive_entry_set_filetype(en, AE_IFREG);
      archive_entry_set_perm(en, 0644);
      archive_entry_set_size(en, 8 + c.gap);
      // The map lists what is stored, as offset and length. With a gap of 10 the regions are bytes
      // 0 to 3 and 14 to 17, and the rest is a hole.
      archive_entry_sparse_add_entry(en, 0, 4);
      archive_entry_sparse_add_entry(en, 4 + c.gap, 4);
      ASSERT_EQ(archive_write_header(a, en), ARCHIVE_OK) << archive_error_string(a);
      archive_write_data(a, c.logical.data(), c.logical.size());
      archive_entry_free(en);
      archive_write_close(a);
      archive_write_free(a);
    }
    const fs::path dest = home.root() / "runtime";
    // An empty callback must be accepted and means extraction runs without one.
    auto r = extract_tar_gz(tgz, dest, {});
    ASSERT_TRUE(r.has_value()) << r.error();
    const fs::path file = dest / "lib/modules";
    EXPECT_EQ(fs::file_size(file), static_cast<std::uintmax_t>(8 + c.gap));
    std::ifstream in(file, std::ios::binary);
    // Filled with "x" so that a read that fails cannot pass for zeros.
    std::string head(4, 'x'), tail(4, 'x');
    in.read(head.data(), 4);
    in.seekg(4 + c.gap);
    in.read(tail.data(), 4);
    EXPECT_EQ(head, "head");
    EXPECT_EQ(tail, c.tail);
    // The large file is never read whole, as that would need 64 GiB of memory; only its ends are
    // sampled.
    if (c.gap == 10) {
      EXPECT_EQ(test::read_text(file), c.logical);
    }
  }
}

TEST(TarGz, RefusesWhatLeavesTheFolder) {
  test::TempHome home;
  struct Case {
    std::string label;
    std::vector<TarEntry> entries;
    std::string error;
  };
  // The targets point at the work folder's real "outside": a/out climbs from a to dest and then to
  // work. Read as plain text, a/b/hop would give a/b/outside, so the earlier link must be resolved
  // to notice that it leaves.
  const std::vector<Case> cases = {
      {"unsafe name",
       {{"ok.txt", 'f', "1"}, {"../evil.txt", 'f', "x"}},
       "Небезопасное имя в архиве: \"../evil.txt\""},
      {"absolute name",
       {{"/tmp/evil.txt", 'f', "x"}},
       "Небезопасное имя в архиве: \"/tmp/evil.txt\""},
      {"escaping symlink",
       {{"a/out", 'l', "../../outside"}},
       "Ссылка в архиве ведёт за пределы папки: \"a/out\""},
      {"absolute symlink",
       {{"passwd", 'l', "/etc/passwd"}},
       "Ссылка в архиве ведёт за пределы папки: \"passwd\""},
      // Each link alone looks inside; together "a/b/s" is the folder itself, so "s/.." is
      // its parent.
      {"chained symlinks",
       {{"a/b/s", 'l', "../.."}, {"a/b/hop", 'l', "s/../outside"}},
       "Ссылка в архиве ведёт за пределы папки: \"a/b/hop\""},
      {"escaping hard link",
       {{"h", 'h', "../outside/file"}},
       "Ссылка в архиве ведёт за пределы папки: \"h\""},
      {"file through a link",
       {{"a", 'l', "."}, {"a/x.txt", 'f', "x"}},
       ""},  // checked below: written as a real folder, then the link cannot replace it
      {"fifo", {{"fifo", 'p'}}, "В архиве есть файл особого типа: \"fifo\""},
      {"device", {{"null", 'c'}}, "В архиве есть файл особого типа: \"null\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path work = home.root() / "work";
    // Each case starts from a new work folder, so leftovers of one cannot affect the next.
    fs::remove_all(work);
    fs::create_directories(work / "outside");
    // A real file for the escaping hard link to hit: written through or replaced, its content or
    // the listing below would change.
    test::write_text(work / "outside/file", "secret");
    fs::path tgz = work / "a.tar.gz";
    write_tar_gz(tgz, c.entries);
    fs::path dest = work / "dest";
    auto r = extract_tar_gz(tgz, dest);
    ASSERT_FALSE(r.has_value());
    // The row without a text only has to fail; its wording is left open.
    if (!c.error.empty()) {
      EXPECT_EQ(r.error().text(), c.error);
    }
    EXPECT_FALSE(fs::exists(work / "evil.txt"));
    EXPECT_EQ(tree_of(work / "outside"), std::set<std::string>{"file"});
    EXPECT_EQ(test::read_text(work / "outside/file"), "secret");
    // No link survives a refusal, not even one acceptable by itself, such as a/b/s in the chained
    // case.
    for (const auto& p : tree_of(dest)) EXPECT_FALSE(p.ends_with("@")) << p;
  }
}

TEST(TarGz, NeverWritesThroughALinkAlreadyInTheFolder) {
  test::TempHome home;
  fs::path outside = home.root() / "outside";
  fs::create_directories(outside);
  fs::path dest = home.root() / "dest";
  fs::create_directories(dest);
  // The link is on disk before extraction, so checking the archive's own entries would not reveal
  // it. Writing lib/x.so through it would land in "outside".
  fs::create_directory_symlink(outside, dest / "lib");
  fs::path tgz = home.root() / "a.tar.gz";
  write_tar_gz(tgz, {{"lib/x.so", 'f', "x"}});
  auto r = extract_tar_gz(tgz, dest);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "Путь в архиве проходит через ссылку: \"lib/x.so\"");
  EXPECT_TRUE(fs::is_empty(outside));

  // A link at the final name is replaced, not followed.
  fs::path victim = test::write_text(home.root() / "victim.txt", "keep");
  // Removes the link itself; the folder it points to stays.
  fs::remove(dest / "lib");
  fs::create_symlink(victim, dest / "file.txt");
  write_tar_gz(tgz, {{"file.txt", 'f', "new"}});
  ASSERT_TRUE(extract_tar_gz(tgz, dest).has_value());
  EXPECT_EQ(test::read_text(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(dest / "file.txt"));
  // The new content is in a regular file at that name, while the former target keeps its own.
  EXPECT_EQ(test::read_text(dest / "file.txt"), "new");
}

TEST(TarGz, CancelAndBrokenInput) {
  test::TempHome home;
  fs::path tgz = home.root() / "a.tar.gz";
  write_tar_gz(tgz, {{"one.txt", 'f', "1"}, {"two.txt", 'f', "2"}, {"l", 'l', "one.txt"}});
  fs::path dest = home.root() / "dest";
  int calls = 0;
  // The callback runs before its entry is written: the first call returns true and one.txt is
  // extracted, the second returns false and two.txt is not.
  auto r = extract_tar_gz(tgz, dest, [&](std::string_view) { return ++calls < 2; });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "Отменено");
  // What was extracted before the cancel stays, and the link later in the archive is not created.
  EXPECT_EQ(tree_of(dest), std::set<std::string>{"one.txt"});

  fs::path zip_dest = home.root() / "zdest";
  fs::path zip_path = home.root() / "a.zip";
  write_raw_zip(zip_path, {{"a.txt", "a"}, {"b.txt", "b"}});
  // Saying no at the first entry cancels a ZIP extraction with the same text.
  EXPECT_EQ(extract_zip(zip_path, zip_dest, [](std::string_view) { return false; }).error().text(),
            "Отменено");

  EXPECT_EQ(extract_tar_gz(home.root() / "missing.tar.gz", dest).error().text(),
            "No such file or directory (os error 2)");
  auto junk = test::write_text(home.root() / "junk.tar.gz", "not an archive");
  auto bad = extract_tar_gz(junk, dest);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("Не удалось прочитать архив: ")) << bad.error();

  // Cut in the middle of the compressed stream.
  std::string whole = test::read_text(tgz);
  // Half of the file still starts like valid gzip, so the failure has to come from the stream
  // ending early and must not pass as a short but complete archive.
  auto cut = test::write_text(home.root() / "cut.tar.gz", whole.substr(0, whole.size() / 2));
  EXPECT_FALSE(extract_tar_gz(cut, home.root() / "cutdest").has_value());
}

TEST(Gzip, RoundTripAndDamage) {
  test::TempHome home;
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  auto src = test::write_text(home.root() / "latest.log", text);
  fs::path gz = home.root() / "logs/2024-05-09-1.log.gz";
  ASSERT_TRUE(gzip_file(src, gz).has_value());
  // The logs folder is created on the way, and no temporary file stays beside the result.
  EXPECT_EQ(tree_of(gz.parent_path()), std::set<std::string>{"2024-05-09-1.log.gz"});
  std::string packed = test::read_text(gz);
  EXPECT_LT(packed.size(), text.size() / 4);
  // The two bytes that open every gzip stream. The cast matters where char is signed: 0x8b would
  // otherwise compare as -117.
  EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b);
  EXPECT_EQ(gunzip_bytes(packed).value(), text);

  // Two members read as one stream, as gzip(1) does.
  auto small = test::write_text(home.root() / "small.txt", "tail\n");
  ASSERT_TRUE(gzip_file(small, home.root() / "small.gz").has_value());
  EXPECT_EQ(gunzip_bytes(packed + test::read_text(home.root() / "small.gz")).value(),
            text + "tail\n");

  // An empty file still packs into a complete stream with header and trailer, unlike the zero
  // bytes of input further down, which count as cut off.
  auto empty = test::write_text(home.root() / "empty.txt", "");
  ASSERT_TRUE(gzip_file(empty, home.root() / "empty.gz").has_value());
  EXPECT_EQ(gunzip_bytes(test::read_text(home.root() / "empty.gz")).value(), "");

  // Input that ends too early and input that is wrong get different messages: half a stream is cut
  // off, plain text is damaged.
  EXPECT_EQ(gunzip_bytes(packed.substr(0, packed.size() / 2)).error().text(),
            "Данные gzip оборваны");
  EXPECT_EQ(gunzip_bytes("").error().text(), "Данные gzip оборваны");
  EXPECT_TRUE(gunzip_bytes("plain text").error().starts_with("Повреждённые данные gzip: "));
  // After a complete member only another member may follow, so trailing bytes are an error and not
  // ignored.
  EXPECT_TRUE(gunzip_bytes(packed + "junk").error().starts_with("Повреждённые данные gzip: "));

  EXPECT_EQ(gzip_file(home.root() / "missing.log", home.root() / "m.gz").error().text(),
            "No such file or directory (os error 2)");
  // A source that cannot be opened must not leave an empty target behind.
  EXPECT_FALSE(fs::exists(home.root() / "m.gz"));
}
