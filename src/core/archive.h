#pragma once
// ZIP (libzip), tar.gz (libarchive) and gzip (zlib), with entry names checked before
// they become paths.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.h"
#include "core/result.h"

namespace vorn::core {

// True when an entry name (from an archive or a downloaded index) is a safe relative path.
// "\\" counts as a separator like "/". Refused: empty names, NUL bytes, a leading "/" or
// "\\", a drive ("C:", "C:x", "C:\\x"), and any ".." component ("a/../b", "a\\..\\b").
// Allowed: "a/b/c.txt", a trailing "/" for folders, empty and "." components ("a/./b",
// "./a", "./"), which are dropped when joined; a name made only of them is the base itself.
bool is_safe_entry_name(std::string_view name);

// Joins a checked entry name to a base folder ("\\" as a separator, "." and empty components
// dropped); "Небезопасное имя в архиве: \"<name>\"" when the name is unsafe.
Result<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view name);

struct ZipEntryInfo {
  std::string name;
  std::uint64_t size = 0;
  bool is_dir = false;
};

// "В архиве файл \"<name>\" больше <n> байт".
std::string entry_too_large_text(std::string_view name, std::uint64_t max_bytes);

// Read side of a ZIP archive. Not for use from several threads at once.
// Errors: the system text for a missing or unreadable file, "Не удалось открыть ZIP-архив: ..."
// for a damaged one, "В архиве нет файла \"<name>\"", "Не удалось прочитать ZIP-архив: ...".
class ZipReader {
 public:
  static Result<ZipReader> open(const std::filesystem::path& path);
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  const std::vector<ZipEntryInfo>& entries() const { return entries_; }
  bool contains(std::string_view name) const;
  // An entry that yields more than max_bytes (whatever its header says) fails with
  // entry_too_large_text, so a lying size never fills memory or the disk.
  static constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};
  Result<std::string> read(std::string_view name, std::uint64_t max_bytes = kNoLimit) const;
  // Streams one entry into a file (through "<dest>.part" and a rename).
  Result<void> extract_to(std::string_view name, const std::filesystem::path& dest,
                          std::uint64_t max_bytes = kNoLimit) const;

 private:
  ZipReader() = default;
  void* zip_ = nullptr;  // zip_t*
  std::vector<ZipEntryInfo> entries_;
};

// How the entries of a written archive are made.
struct ZipWriteOptions {
  int deflate_level = 0;         // 1..9; 0: the library's default
  bool dos_epoch_times = false;  // every entry dated 1980-01-01 00:00:00 instead of now
  // The entries are written when the archive is finished: a raised token stops that writing
  // ("Отменено", nothing left behind), and on_progress hears the share done so far (0..1).
  CancelToken cancel;
  std::function<void(double)> on_progress;
};

// Write side of a ZIP archive (deflate by default, ZIP64 as needed). Everything goes to
// "<path>.part", which finish() renames to path; an archive never finished leaves nothing.
// Entry names must pass is_safe_entry_name; entries carry Unix modes (0644, 0755 for an
// executable source file, folders 0755). A repeated name replaces the earlier entry.
class ZipWriter {
 public:
  static Result<ZipWriter> create(const std::filesystem::path& path, ZipWriteOptions options = {});
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();  // discards an unfinished archive

  Result<void> add_bytes(std::string_view name, std::string bytes, bool store = false);
  Result<void> add_file(std::string_view name, const std::filesystem::path& source,
                        bool store = false);
  Result<void> add_dir(std::string_view name);
  Result<void> finish();
  // Finishes the archive but leaves it at "<path>.part" for the caller to move into place
  // (for example without replacing a file); answers that path.
  Result<std::filesystem::path> finish_as_part();

 private:
  ZipWriter() = default;
  void discard();
  Result<std::filesystem::path> close_archive();
  void* zip_ = nullptr;  // zip_t*
  std::filesystem::path path_;
  ZipWriteOptions options_;
};

// Unpacks a .tar.gz (or .zip) into dest, creating it. on_entry is called with each entry's
// name before it is written and may return false to cancel (kCancelledText).
// The whole archive is refused, with an error naming the first offending entry, for:
//   an unsafe name                   "Небезопасное имя в архиве: \"<name>\""
//   a symbolic or hard link whose target resolves outside dest, or is absolute
//                                    "Ссылка в архиве ведёт за пределы папки: \"<name>\""
//   a device, fifo or socket entry   "В архиве есть файл особого типа: \"<name>\""
//   a path through an existing link  "Путь в архиве проходит через ссылку: \"<name>\""
// extract_zip checks every name before writing anything; extract_tar_gz streams, so entries
// before a refused one stay in dest (extract into a fresh folder and drop it on failure).
// Nothing is ever written outside dest: entries are not written through links, and symbolic
// links inside dest (JDK archives have them) are created last and resolved for real; when one
// leads out, all links made are removed again. Regular files keep their exec bits; set-id
// bits and write access for group and others are dropped. An existing file or link at an
// entry's name is replaced.
Result<void> extract_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& dest,
                            const std::function<bool(std::string_view)>& on_entry = {});
Result<void> extract_zip(const std::filesystem::path& archive, const std::filesystem::path& dest,
                         const std::function<bool(std::string_view)>& on_entry = {});

// gzip of a whole file into another (the log archives), streamed, through "<dest>.part": one
// member at level 6, no name, time 0 and the "unknown" system byte.
Result<void> gzip_file(const std::filesystem::path& source, const std::filesystem::path& dest);
// Concatenated members read as one stream. "Данные gzip оборваны" for cut or empty input,
// "Повреждённые данные gzip: ..." for anything else wrong.
Result<std::string> gunzip_bytes(std::string_view gz);

}  // namespace vorn::core
