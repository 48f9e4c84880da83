/*
 * Unpacks a gzip-compressed tar archive into a folder in one forward pass. Each header is reported
 * to on_entry, has its name checked and is then handed by kind to the tree writer, with file
 * contents streamed block by block. The names are not known ahead of the pass, so a bad one can
 * turn up after earlier entries were already handed over. Only the end of the archive leads to
 * tree.finish(); errors and cancellation return before it.
 */
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "core/archive.h"
#include "core/archive_tree.h"
#include "core/cancel.h"

namespace vorn::core {

namespace {

struct ArchiveFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

std::string archive_error(struct archive* a) {
  int err = archive_errno(a);
  const char* msg = archive_error_string(a);
  // Plain I/O failures travel as their own text; libarchive marks format problems with
  // EILSEQ, misuse with EINVAL and the rest with -1.
  if (err > 0 && err != EILSEQ && err != EINVAL) return io_error_text(err);
  return "Не удалось прочитать архив: " + std::string(msg ? msg : "неизвестная ошибка");
}

}  // namespace

Result<void> extract_tar_gz(const std::filesystem::path& archive_path,
                            const std::filesystem::path& dest,
                            const std::function<bool(std::string_view)>& on_entry) {
  std::unique_ptr<struct archive, ArchiveFree> a(archive_read_new());
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_filename(a.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
    return fail(archive_error(a.get()));

  auto tree = TRY(detail::TreeWriter::open(dest));
  for (;;) {
    struct archive_entry* entry = nullptr;
    int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // libarchive's codes fall as severity rises, so a plain warning passes and only worse results
    // stop the unpacking.
    if (r < ARCHIVE_WARN) return fail(archive_error(a.get()));

    const char* raw = archive_entry_pathname(entry);
    if (!raw) raw = archive_entry_pathname_utf8(entry);
    if (!raw) return fail(detail::unsafe_name_text(""));
    std::string name = raw;
    if (on_entry && !on_entry(name)) return cancelled();
    if (!is_safe_entry_name(name)) return fail(detail::unsafe_name_text(name));

    // Hard links are told by their target, not by their file type, so they are sorted out before
    // the switch.
    if (const char* hard = archive_entry_hardlink(entry)) {
      TRY(tree.hardlink(name, hard));
      continue;
    }
    switch (archive_entry_filetype(entry)) {
      case AE_IFDIR:
        TRY(tree.dir(name));
        break;
      case AE_IFREG: {
        auto out = TRY(tree.file(name, archive_entry_perm(entry)));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        la_int64_t written = 0;
        for (;;) {
          int d = archive_read_data_block(a.get(), &block, &size, &offset);
          if (d == ARCHIVE_EOF) break;
          if (d < ARCHIVE_WARN) return fail(archive_error(a.get()));
          // Sparse entries skip ahead; the gap reads as zeros.
          if (offset > written) {
            // With 4096 bytes written and the next block at offset 10240, 6144 zeros fill the gap.
            TRY(out.write_zeros(static_cast<std::uint64_t>(offset - written)));
            written = offset;
          }
          TRY(out.write(std::string_view(static_cast<const char*>(block), size)));
          written += static_cast<la_int64_t>(size);
        }
        // Reached only when the data loop ended with ARCHIVE_EOF, so a file whose data broke off
        // is not committed.
        TRY(out.commit());
        break;
      }
      case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        if (!target) target = archive_entry_symlink_utf8(entry);
        TRY(tree.symlink(name, target ? target : ""));
        break;
      }
      default:
        return fail(detail::special_file_text(name));
    }
  }
  return tree.finish();
}

}  // namespace vorn::core
