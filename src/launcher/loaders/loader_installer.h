#pragma once
// What the Forge and NeoForge installs share about a loader installer jar: fetching it into a
// cache that never keeps a damaged file, reading its entries, running its client install with
// the chosen Java (no shell, output logged, a time-out, the launcher's cancel) and checking
// that the run left what it promises.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/cancel.h"
#include "core/http.h"
#include "core/result.h"

namespace vorn {

// How one loader names its installer download in the log, the progress strip and errors.
struct InstallerFetch {
  std::string url;               // before rewrites
  std::filesystem::path target;  // the cache file
  std::string error_prefix;      // "Forge installer" -> "Forge installer: " / "... HTTP: "
  std::string start_log;         // "Скачиваем Forge installer…"
  std::string progress_key;      // "progress.forgeInstaller"
  std::string written_log;       // "Forge installer записан: "
};

// A cached installer counts only as a non-empty file that opens as a ZIP archive.
bool is_usable_installer(const std::filesystem::path& jar);

// The cached installer, else a download under "<target>.part" moved into place only once it
// is complete and opens as a ZIP archive. Fails with "Отменено" when the token is raised.
Result<std::filesystem::path> fetch_loader_installer(AppHandle& app,
                                                     const core::http::Client& client,
                                                     const InstallerFetch& fetch,
                                                     core::CancelToken cancel);

// The bytes of one archive entry; `missing_text` when the entry is not there, the archive
// reader's or the system's text for a damaged or unreadable jar.
Result<std::string> read_installer_entry(const std::filesystem::path& installer,
                                         std::string_view entry, std::string_view missing_text);

struct InstallerRunOptions {
  core::CancelToken cancel;  // raised while it runs: the installer is stopped
  std::chrono::seconds timeout{std::chrono::minutes(30)};
};

// Runs `java -jar <installer> --installClient <game_dir>` in game_dir (which gets an empty
// launcher_profiles.json when it has none), every output line logged as
// "[<kind>-install <pid>] <line>". Fails with the exit code's text when it is not 0.
// kind is "Forge" or "NeoForge".
Result<void> run_loader_installer(AppHandle& app, const std::filesystem::path& java,
                                  const std::filesystem::path& installer,
                                  const std::filesystem::path& game_dir, std::string_view kind,
                                  const InstallerRunOptions& options = {});

// One file copied over another through a temporary file beside it, so a torn copy never
// stands under the target's name.
Result<void> copy_file_replacing(const std::filesystem::path& from,
                                 const std::filesystem::path& to);

// After a run that exited 0: the patched client jar is a full client and the installer wrote
// its own version profile (home/versions/<id>/<id>.json, when its install profile names one).
// "<kind>: установщик не создал <path>" otherwise.
Result<void> check_installer_output(const std::filesystem::path& installer,
                                    const std::filesystem::path& home,
                                    const std::filesystem::path& client_jar, std::string_view kind);

}  // namespace vorn
