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

#include "core/result.h"

namespace vorn::core {

// True when an entry name (from an archive or a downloaded index) is a safe relative path:
// no "..", no absolute or drive path, no backslash escapes, no NUL, not empty.
bool is_safe_entry_name(std::string_view name);

// Joins a checked entry name to a base folder; error when the name is unsafe.
Result<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view name);

struct ZipEntryInfo {
  std::string name;
  std::uint64_t size = 0;
  bool is_dir = false;
};

// Read side of a ZIP archive.
class ZipReader {
 public:
  static Result<ZipReader> open(const std::filesystem::path& path);
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  const std::vector<ZipEntryInfo>& entries() const { return entries_; }
  bool contains(std::string_view name) const;
  Result<std::string> read(std::string_view name) const;
  // Streams one entry into a file (through "<dest>.part" and a rename).
  Result<void> extract_to(std::string_view name, const std::filesystem::path& dest) const;

 private:
  ZipReader() = default;
  void* zip_ = nullptr;  // zip_t*
  std::vector<ZipEntryInfo> entries_;
};

// Write side of a ZIP archive (deflate by default, ZIP64 as needed).
class ZipWriter {
 public:
  static Result<ZipWriter> create(const std::filesystem::path& path);
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();  // discards an unfinished archive

  Result<void> add_bytes(std::string_view name, std::string bytes, bool store = false);
  Result<void> add_file(std::string_view name, const std::filesystem::path& source,
                        bool store = false);
  Result<void> add_dir(std::string_view name);
  Result<void> finish();

 private:
  ZipWriter() = default;
  void discard();
  void* zip_ = nullptr;  // zip_t*
  std::filesystem::path path_;
};

// Unpacks a .tar.gz (or .zip) into dest; refuses unsafe names, links that leave dest, and
// device files. on_entry, when given, may return false to cancel ("Отменено").
Result<void> extract_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& dest,
                            const std::function<bool(std::string_view)>& on_entry = {});
Result<void> extract_zip(const std::filesystem::path& archive, const std::filesystem::path& dest,
                         const std::function<bool(std::string_view)>& on_entry = {});

// gzip of a whole file into another (the log archives).
Result<void> gzip_file(const std::filesystem::path& source, const std::filesystem::path& dest);
Result<std::string> gunzip_bytes(std::string_view gz);

}  // namespace vorn::core
