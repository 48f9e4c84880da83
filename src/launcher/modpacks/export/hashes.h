#pragma once
// The export's file list from the chosen paths, with the SHA-1 and SHA-512 of every file that
// could be linked to the catalogue (only those are read here), and the export's progress
// reports, which reach the interface for every 16th step and the last.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/result.h"
#include "launcher/modpacks/export/scan.h"

namespace vorn {

// What the hashing and writing steps need to report progress.
struct ExportProgress {
  AppHandle* app = nullptr;  // none: nothing is sent
  // "progress.exportHashing" or "progress.exportWriting", phase "export", sent when done is a
  // multiple of 16 or equals total.
  void emit(std::string_view key, std::uint32_t done, std::uint32_t total) const;
};

struct HashedExport {
  std::vector<ExportFile> files;  // collection order; linkable ones carry both digests
  std::uint32_t skipped = 0;      // refused or unreadable selections and files
};

// Collects the selection (".vorn" at the top is ignored, a path leaving the game folder counts
// one skipped) and hashes the linkable files on several threads, each file in one pass of
// 64 KiB reads feeding both digests. A file that cannot be read is dropped and counted. Fails
// only with "Отменено" (the export's cancel flag, tested before each file).
Result<HashedExport> hash_export_files(const std::filesystem::path& game_dir,
                                       const std::vector<std::string>& selection,
                                       const ExportProgress& progress);

// The two digests of one file, lower-case hexadecimal; the I/O error's text.
struct FileDigests {
  std::string sha1;
  std::string sha512;
};
Result<FileDigests> hash_file_sha1_sha512(const std::filesystem::path& path);

}  // namespace vorn
