/*
 * Streams a tar through libarchive's gzip filter, one header per entry and a body for regular
 * files with content. The kind letter decides both the entry's type and the meaning of data:
 * content for f, a target for l and h, ignored for the others. The first failed open or header
 * ends the function through ASSERT_EQ.
 */
#include "support/tar_fixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

namespace vorn::test {

void write_tar_gz(const std::filesystem::path& path, const std::vector<TarEntry>& entries) {
  struct archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const auto& e : entries) {
    struct archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.name.c_str());
    archive_entry_set_perm(en, e.perm);
    switch (e.kind) {
      case 'f':
        archive_entry_set_filetype(en, AE_IFREG);
        archive_entry_set_size(en, static_cast<la_int64_t>(e.data.size()));
        break;
      case 'd':
        archive_entry_set_filetype(en, AE_IFDIR);
        break;
      case 'l':
        archive_entry_set_filetype(en, AE_IFLNK);
        archive_entry_set_symlink(en, e.data.c_str());
        break;
      case 'h':
        // In a tar a hard link is a regular entry that names its target; size 0 tells readers that
        // no body follows.
        archive_entry_set_filetype(en, AE_IFREG);
        archive_entry_set_hardlink(en, e.data.c_str());
        archive_entry_set_size(en, 0);
        break;
      case 'p':
        archive_entry_set_filetype(en, AE_IFIFO);
        break;
      case 'c':
        archive_entry_set_filetype(en, AE_IFCHR);
        archive_entry_set_rdev(en, makedev(1, 3));
        break;
    }
    ASSERT_EQ(archive_write_header(a, en), ARCHIVE_OK) << archive_error_string(a);
    // The body must come right after its header, and its length matches the size declared there.
    if (e.kind == 'f' && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(en);
  }
  archive_write_close(a);
  archive_write_free(a);
}

}  // namespace vorn::test
