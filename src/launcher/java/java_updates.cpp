/*
 * Finds the launcher's runtimes on disk, compares each one's version with the vendor's newest
 * package and reinstalls the outdated ones under the same key. The player's check and the daily
 * cycle both go through java_updates_check, which puts each runtime into one of the report's four
 * lists and carries on after a failed one. The daily thread wakes every ten minutes, but the time
 * stored in java-updates.json decides whether a check is due.
 */
#include "launcher/java/java_updates.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/json.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/storage.h"
#include "launcher/java/java_runtime.h"
#include "launcher/java/java_vendors.h"

namespace vorn {

namespace {

struct RuntimeFolder {
  std::string key;
  std::string vendor;  // id
  std::uint32_t major = 0;
  fs::path folder;
};

std::vector<RuntimeFolder> runtime_folders() {
  std::vector<RuntimeFolder> out;
  auto dir = java_runtimes_dir();
  if (!dir) return out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(*dir, ec)) {
    std::error_code e2;
    // Links are not followed, so a link to a Java folder elsewhere is not listed and never gets
    // replaced by an update.
    if (!fs::is_directory(e.symlink_status(e2))) continue;
    std::string name = e.path().filename().string();
    auto key = parse_runtime_key(name);
    if (!key) continue;
    if (!fs::is_regular_file(fs::symlink_status(runtime_java_executable(e.path()), e2))) continue;
    // A key without a vendor counts as Temurin, while the folder keeps its name as the key.
    out.push_back({name, key->vendor.value_or("temurin"), key->major, e.path()});
  }
  // Directory iteration has no fixed order; sorting keeps the log and the report lists steady
  // between checks.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  return out;
}

// An empty path stands for a missing settings folder, which java_updates_last_check reads as never
// checked.
fs::path updates_file() {
  auto dir = settings_dir();
  return dir ? *dir / "java-updates.json" : fs::path();
}

}  // namespace

nlohmann::ordered_json to_json(const JavaUpdateReport& r) {
  return {{"updated", r.updated}, {"fresh", r.fresh}, {"busy", r.busy}, {"failed", r.failed}};
}

JavaUpdateReport java_updates_check(AppHandle& app, const core::http::Client& client,
                                    std::string_view reason) {
  JavaUpdateReport report;
  auto folders = runtime_folders();
  launcher_log_write("Java: проверяю обновления своих Java (" + std::string(reason) + "), их " +
                     std::to_string(folders.size()));
  for (const auto& rf : folders) {
    const std::string name = java_vendor_name(rf.vendor) + " " + std::to_string(rf.major);
    // Spares the vendor a request. A download can still start after this test;
    // install_launcher_runtime then answers Busy, which ends in the same list.
    if (runtime_download_running(rf.key)) {
      report.busy.push_back(name);
      continue;
    }
    auto pkg = find_latest_java_package(client, rf.vendor, rf.major);
    if (!pkg) {
      launcher_log_write("Java: " + name + " — не проверить: " + pkg.error());
      report.failed.push_back(name);
      continue;
    }
    std::string installed;
    // The marker holds the vendor's own version text from the install; the release file is the
    // fallback. With neither, installed stays empty, the comparison is skipped and the runtime is
    // installed anew.
    if (auto marker = read_runtime_marker(rf.folder); marker && !marker->version.empty())
      installed = marker->version;
    else if (auto release = read_runtime_release(rf.folder))
      installed = *release;
    if (!installed.empty() && compare_java_versions(pkg->version, installed) <= 0) {
      report.fresh.push_back(name);
      continue;
    }
    // Asked before any archive is fetched, as the installer would refuse to replace a runtime in
    // use.
    if (auto game = game_using_runtime(rf.folder)) {
      launcher_log_write("Java: " + name + " — есть " + pkg->version +
                         ", но на ней идёт игра (PID " + std::to_string(game->pid) +
                         "), заменю позже");
      report.busy.push_back(name);
      continue;
    }
    RuntimeInstallOptions options;
    // Makes the installer replace this very folder instead of building a key from vendor and
    // major.
    options.target_key = rf.key;
    options.console_progress = false;
    auto done = install_launcher_runtime(app, client, rf.vendor, rf.major, options);
    if (done) {
      launcher_log_write("Java: " + name + " обновлена: " + (installed.empty() ? "?" : installed) +
                         " → " + done->version);
      report.updated.push_back(name);
    } else if (done.error().is(ErrorKind::Busy)) {
      report.busy.push_back(name);
    } else {
      launcher_log_write("Java: " + name + " — не обновить: " + done.error());
      report.failed.push_back(name);
    }
  }
  return report;
}

// Does not record the time, so the player's check does not put off the daily one.
JavaUpdateReport java_updates_check_now(AppHandle& app) {
  auto client = java_http_client();
  return java_updates_check(app, client, "игрок нажал «Проверить»");
}

std::optional<std::int64_t> java_updates_last_check() {
  fs::path file = updates_file();
  if (file.empty()) return std::nullopt;
  auto text = core::read_file(file);
  if (!text) return std::nullopt;
  auto j = core::parse_json_or_discarded(*text);
  if (!j.is_object() || !j.contains("lastCheck") || !j["lastCheck"].is_number_integer())
    return std::nullopt;
  return j["lastCheck"].get<std::int64_t>();
}

Result<void> java_updates_record_check(std::int64_t unix_seconds) {
  fs::path dir = TRY(settings_dir());
  return core::save_json_atomic(dir / "java-updates.json",
                                nlohmann::ordered_json{{"lastCheck", unix_seconds}});
}

bool java_updates_daily_cycle(AppHandle& app, const core::http::Client& client,
                              std::int64_t now_unix) {
  auto settings = load_launcher_settings();
  if (!settings || !settings->java_auto_update) return false;
  auto last = java_updates_last_check();
  // With lastCheck 1000, a cycle at 87399 is skipped and one at 87400 runs. A stored time in the
  // future, as after the clock was set back, does not block the check.
  if (last && now_unix >= *last && now_unix - *last < kJavaUpdateInterval) return false;
  auto report = java_updates_check(app, client, "раз в сутки");
  launcher_log_write("Java: проверка раз в сутки — обновлено " +
                     std::to_string(report.updated.size()) + ", свежих " +
                     std::to_string(report.fresh.size()) + ", занято " +
                     std::to_string(report.busy.size()) + ", не проверено " +
                     std::to_string(report.failed.size()));
  // Recorded even if some runtimes were busy or failed, so they wait for the next daily check and
  // are not asked about again in ten minutes.
  if (auto saved = java_updates_record_check(now_unix); !saved)
    launcher_log_write("Java: не записать время проверки раз в сутки: " + saved.error());
  return true;
}

void java_updates_daily(AppHandle& app) {
  auto client = java_http_client();
  for (;;) {
    // An exception leaving a thread's function would end the whole process. The sleep is outside
    // the try, so a failed cycle waits like any other.
    try {
      auto now = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
      java_updates_daily_cycle(app, client, now);
    } catch (const std::exception& e) {
      launcher_log_write(std::string("Java: проверка раз в сутки сорвалась: ") + e.what());
    }
    std::this_thread::sleep_for(std::chrono::minutes(10));
  }
}

void start_java_updates_thread(AppHandle& app) {
  // The thread is never joined and holds app by reference, so app must live as long as the
  // process.
  std::thread([&app] { java_updates_daily(app); }).detach();
}

}  // namespace vorn
