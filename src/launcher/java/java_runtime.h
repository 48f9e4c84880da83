#pragma once
// The launcher's own Java runtimes: one folder per runtime key under java/vers, each with the
// vendor's files and the marker ".qv-package"; probing, listing, installing, replacing and
// removing them.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/cancel.h"
#include "core/http.h"
#include "core/result.h"
#include "launcher/base/running_games.h"
#include "launcher/java/java_probe.h"

namespace vorn {

namespace fs = std::filesystem;

inline constexpr std::string_view kInvalidRuntimeKeyText = "Некорректный ключ рантайма";
inline constexpr std::string_view kRuntimeFolderMissingText = "Папка рантайма не найдена";
inline constexpr std::string_view kRuntimeInUseText =
    "Эта Java сейчас работает в запущенной игре — закрой игру и попробуй ещё раз";
inline constexpr std::string_view kRuntimeDownloadingText = "Эта Java уже скачивается";
inline constexpr std::string_view kUnknownVendorText = "Неизвестный поставщик Java";
inline constexpr std::string_view kChecksumMismatchText = "Контрольная сумма JRE не совпала";
inline constexpr std::string_view kReplaceFailedPrefix = "Не получилось заменить Java: ";
inline constexpr std::string_view kMarkerFileName = ".qv-package";

// ---- Keys ----
struct RuntimeKey {
  std::optional<std::string> vendor;  // none: "java<major>"
  std::uint32_t major = 0;
};
// "temurin-java21", "java17"; the major is 1 to 3 digits and nothing may follow.
std::optional<RuntimeKey> parse_runtime_key(std::string_view text);
std::string runtime_key_for(std::string_view vendor_id, std::uint32_t major);

// ---- Probing (the "-version" banner itself: java_probe.h) ----
// "JAVA_RUNTIME_VERSION=" else "JAVA_VERSION=" of the folder's "release" file.
std::optional<std::string> read_runtime_release(const fs::path& runtime_dir);
// <runtime>/bin/java.
fs::path runtime_java_executable(const fs::path& runtime_dir);

// ---- Listing ----
struct LauncherRuntimeRow {
  std::string meta_key;
  std::string vendor;  // display name
  std::uint32_t major = 0;
  std::string java_executable;
  std::optional<std::string> version;
};
nlohmann::ordered_json to_json(const LauncherRuntimeRow& row);
// Every runtime folder whose name is a key and whose Java runs; major descending, then key.
Result<std::vector<LauncherRuntimeRow>> list_launcher_runtimes();

// ---- Marker ----
struct RuntimeMarker {
  std::string meta_key;
  std::string vendor;  // vendor id
  std::uint32_t major = 0;
  std::string java_executable;
  std::string version;  // the vendor's build text
};
nlohmann::ordered_json to_json(const RuntimeMarker& marker);
std::optional<RuntimeMarker> read_runtime_marker(const fs::path& runtime_dir);
Result<void> write_runtime_marker(const fs::path& runtime_dir, const RuntimeMarker& marker);

// ---- Running games ----
// The first running game whose Java executable lies inside the folder.
std::optional<RunningGame> game_using_runtime(const fs::path& runtime_dir);

// ---- Removal ----
Result<void> remove_launcher_runtime(std::string_view key);

// ---- Install and replace ----
struct RuntimeInstallOptions {
  std::string target_key;                 // empty: "<vendor>-java<major>"
  std::string console_phase = "install";  // phase of the console progress lines
  core::CancelToken cancel;               // raised: core::kCancelledText
  bool clear_console_after = false;       // the caller has no progress of its own
  bool console_progress = true;  // false: events only (background updates leave the strip alone)
};

struct InstalledRuntime {
  std::string meta_key;
  fs::path folder;
  fs::path java_executable;
  std::uint32_t major = 0;
  std::string version;
};

// Downloads the vendor's newest runtime of that major, checks it, unpacks it and puts it in
// place of the present one (if any). Sends "java-install-progress" and, on success,
// "java-runtimes-changed". One download per runtime key at a time.
Result<InstalledRuntime> install_launcher_runtime(AppHandle& app, const core::http::Client& client,
                                                  std::string_view vendor_id, std::uint32_t major,
                                                  const RuntimeInstallOptions& options = {});

// True while a download of that runtime key is running.
bool runtime_download_running(std::string_view meta_key);

}  // namespace vorn
