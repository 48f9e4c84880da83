#pragma once
// Writing an export: where it goes and under which name, the two sinks (a ZIP archive or a
// plain folder) that build their output under a part name in the work folder and show it under
// its name only when complete, and the two writers (Modrinth pack, server pack) over them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "launcher/modpacks/export/hashes.h"
#include "launcher/modpacks/export/scan.h"

namespace vorn {

// ---- Naming ----

// Where an export is written before it is moved into the output folder under its name: the
// launcher's own work folder when it lies on the output folder's mount (the move is then a
// rename), else the output folder itself. What exports whose process is gone left in either is
// removed first.
std::filesystem::path export_work_folder(const std::filesystem::path& output_folder);
// The player's Downloads folder, else the Desktop, else the home folder, created when missing.
// "Не нашёл, куда сохранить выгрузку" when none is known; the I/O text when it cannot be made.
Result<std::filesystem::path> export_output_folder();
// A name Windows and Linux both take as a file name: forbidden and control characters become
// "_", at most 80 characters, no trailing dots or blanks, "modpack" for nothing left, and "_"
// before a device name (CON, NUL, COM1...).
std::string sanitize_export_name(std::string_view text);
// "<name>.<ext>", or "<name> (<n>).<ext>" for n > 1, in the folder.
std::filesystem::path export_candidate_path(const std::filesystem::path& folder,
                                            std::string_view name,
                                            const std::optional<std::string>& extension,
                                            std::uint64_t number);
// The first candidate 1..999 for which neither it nor "<it>.part" exists; then one numbered
// by the current UTC time.
std::filesystem::path unique_export_path(const std::filesystem::path& folder, std::string_view name,
                                         const std::optional<std::string>& extension);

// Where an export lands: the folder and the name it is made from. The final name is chosen
// when the output is moved into place, so an existing file is never replaced.
struct ExportDestination {
  std::filesystem::path folder;
  std::string stem;
  std::optional<std::string> extension;  // none for a folder
};

// ---- Sinks ----

struct ZipEntryOptions {
  bool store = false;  // already compressed kinds are stored
  bool zip64 = false;  // sizes above 4294967294 bytes (the ZIP writer then uses the large form)
};
ZipEntryOptions zip_entry_options(std::string_view name, std::uint64_t size);

class ExportSink {
 public:
  virtual ~ExportSink() = default;  // an unfinished sink removes its partial output
  virtual Result<void> put_bytes(std::string_view name, std::string bytes) = 0;
  // False when the source is gone or the name cannot be stored as it is (nothing stored).
  virtual Result<bool> put_file(std::string_view name, const std::filesystem::path& source) = 0;
  // The final path; the sink is used up either way.
  virtual Result<std::filesystem::path> finish() = 0;
  // Sources put earlier that were gone when the output was finished, and so left out.
  virtual std::uint32_t vanished() const { return 0; }
};

// How a sink reports the writing done at finish (a ZIP archive writes its entries then).
struct SinkWriting {
  std::function<void(double share)> on_progress;
};

Result<std::unique_ptr<ExportSink>> open_zip_export_sink(const ExportDestination& destination,
                                                         SinkWriting writing = {});
Result<std::unique_ptr<ExportSink>> open_folder_export_sink(const ExportDestination& destination);

// ---- Writers ----

struct WrittenExport {
  std::filesystem::path path;
  std::uint32_t skipped = 0;  // sources gone or names that cannot be stored
};

// modrinth.index.json (pretty, keys sorted, no final newline), then "icon.<kind>" when icon
// bytes are given, then "overrides/<relative path>" for each file to embed. "Отменено" when the
// export's cancel flag rises; nothing is left under either name then.
Result<WrittenExport> write_mrpack(const ExportProgress& progress,
                                   const ExportDestination& destination,
                                   const nlohmann::json& index,
                                   const std::optional<std::string>& icon,
                                   const std::vector<ExportFile>& embed);

// The files at their relative paths, nothing else; a ZIP archive or a folder.
Result<WrittenExport> write_server_pack(const ExportProgress& progress,
                                        const ExportDestination& destination, bool folder,
                                        const std::vector<ExportFile>& files);

// "png", "jpg", "gif" or "webp", told by the first bytes.
std::string export_icon_kind(std::string_view bytes);
// The index text as the pack carries it.
std::string render_pack_index(const nlohmann::json& index);

}  // namespace vorn
