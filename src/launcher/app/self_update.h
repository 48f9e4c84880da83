#pragma once
// The launcher keeps itself current: a check of the update manifest (at start-up and when the
// player asks), the download of the signed package into a file of the launcher's folder with
// progress, and the install that replaces the launcher and ends it. One process-wide state, sent to
// the interface as "launcher-update-state" whenever it changes.
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/result.h"
#include "launcher/app/update_component.h"

namespace vorn {

inline constexpr std::string_view kUpdateSignatureText =
    "Файл обновления не прошёл проверку подписи — ставить его не буду";
inline constexpr std::string_view kUpdateTransportText =
    "Не получилось скачать обновление — проверь интернет";
inline constexpr std::string_view kUpdateInstallText = "Не получилось установить обновление";
inline constexpr std::string_view kUpdateSystemPackageText =
    "Этот лаунчер поставлен системой, и его папка закрыта для записи — обнови его через "
    "менеджер пакетов системы";
inline constexpr std::string_view kNoUpdateText = "Обновлений нет";
inline constexpr std::string_view kUpdateDownloadingText = "Обновление уже скачивается";
inline constexpr std::string_view kUpdateGameRunningText =
    "Сначала закрой игру — пока она запущена, лаунчер обновлять нельзя";

// The two reasons of a check.
inline constexpr std::string_view kUpdateReasonStart = "запуск лаунчера";
inline constexpr std::string_view kUpdateReasonPlayer = "игрок нажал «Проверить»";

// A download without a received byte for this long offers to play without the update.
inline constexpr std::chrono::seconds kUpdateStallAfter{30};

struct LauncherUpdateInfo {
  std::string version;
  bool required = false;
  std::optional<std::string> notes;
  nlohmann::json changes;           // the manifest's "changes" unchanged, null when absent
  std::optional<std::string> date;  // "pub_date" when it is a string
  bool downloaded = false;
};

// LauncherUpdateState: {current, checkedAt, checking, downloading, error, update,
// gamesRunning}, and "stalled": true appended while a download has received nothing for
// kUpdateStallAfter (the interface then offers to play without the update).
nlohmann::ordered_json launcher_update_snapshot(AppHandle& app);
// Sends the snapshot as "launcher-update-state" and returns it.
nlohmann::ordered_json emit_launcher_update_state(AppHandle& app);

// The check; answers at once, without checking, while a check or a download runs.
nlohmann::ordered_json check_launcher_update(AppHandle& app, std::string_view reason);
// Start-up: the check with the reason "запуск лаунчера" as a detached task.
void check_update_at_start(AppHandle& app);
// Success at once when the package is downloaded already; else one text for the player.
Result<void> download_launcher_update(AppHandle& app);
// Refusals, the download, the check of the package and the install; on success the
// application has been asked to end and the new version is running.
Result<void> install_launcher_update(AppHandle& app);
// Stops a running download ("Отменено"); nothing when none runs.
void cancel_launcher_update_download();

// The player's text for a failure of the update component.
std::string update_error_text(const UpdateFailure& failure);
// True when `minimum` is a semantic-version string above `current`.
bool update_required(std::string_view current, const nlohmann::json& minimum);

struct ManifestAddress {
  std::string url;
  bool from_override = false;  // settings/update-manifest.txt
};
ManifestAddress launcher_update_manifest_address();
// settings/update-public-key.txt when present (trimmed), else the built-in key.
std::string launcher_update_public_key();
std::string_view builtin_update_public_key();

// Tests only: forget every state, the stall time, and the executable an install replaces
// (nothing: the running one).
void self_update_reset_for_tests();
void set_update_stall_after_for_tests(std::chrono::milliseconds after);
void set_update_install_target_for_tests(std::optional<std::filesystem::path> target);

}  // namespace vorn
