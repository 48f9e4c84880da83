// Download, check, unpack and put in place one launcher-owned runtime.
#include <mutex>
#include <set>

#include "core/archive.h"
#include "core/cancel.h"
#include "core/download.h"
#include "core/hash.h"
#include "core/json.h"
#include "core/runtime.h"
#include "launcher/base/console_bus.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "launcher/java/java_runtime.h"
#include "launcher/java/java_vendors.h"

namespace vorn {

namespace {

// Runtime keys with a download running. Two different runtimes may download at once; the same
// one may not.
std::mutex g_downloads_mutex;
// The transparent comparator lets runtime_download_running look up a string_view without building
// a std::string.
std::set<std::string, std::less<>> g_downloads;

// Claims a runtime key for as long as the object lives. insert reports through its second value
// whether the key was new, so of two slots for one key the later one gets taken() == false and its
// owner has to give up.
class DownloadSlot {
 public:
  explicit DownloadSlot(std::string key) : key_(std::move(key)) {
    std::lock_guard lock(g_downloads_mutex);
    taken_ = g_downloads.insert(key_).second;
  }
  ~DownloadSlot() {
    // A refused slot must leave the set alone: erasing here would drop the claim of the install
    // that is still running.
    if (!taken_) return;
    std::lock_guard lock(g_downloads_mutex);
    g_downloads.erase(key_);
  }
  DownloadSlot(const DownloadSlot&) = delete;
  DownloadSlot& operator=(const DownloadSlot&) = delete;
  bool taken() const { return taken_; }

 private:
  std::string key_;
  bool taken_ = false;
};

// Removes a path when the scope ends, unless released.
class CleanupPath {
 public:
  explicit CleanupPath(fs::path p) : path_(std::move(p)) {}
  ~CleanupPath() {
    if (path_.empty()) return;
    // Failure goes into ec and is dropped, so a leftover that cannot be deleted does not replace
    // the install's own result.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  void release() { path_.clear(); }
  CleanupPath(const CleanupPath&) = delete;
  CleanupPath& operator=(const CleanupPath&) = delete;

 private:
  fs::path path_;
};

// Runs on each way out of the scope, errors and cancels included, so progress lines do not stay
// behind after a failed install.
struct ClearConsoleAtEnd {
  AppHandle& app;
  bool on;
  ~ClearConsoleAtEnd() {
    if (on) console_bus_clear(app);
  }
};

// {phase, downloaded, total}, in this order.
nlohmann::ordered_json progress_payload(std::string_view phase,
                                        std::optional<std::uint64_t> downloaded,
                                        std::optional<std::uint64_t> total) {
  return {{"phase", phase},
          {"downloaded", core::nullable_json(downloaded)},
          {"total", core::nullable_json(total)}};
}

// Whole mebibytes, rounded down: 5767168 bytes (5.5 MiB) give 5. The cap keeps a huge size from
// wrapping in 32 bits.
std::uint32_t megabytes(std::uint64_t bytes) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes >> 20, 0xFFFFFFFFu));
}

// Sends download progress and hands received bytes on to the launcher-wide counter.
class DownloadReporter {
 public:
  // Keeps references to app and options, so both must outlive the reporter.
  DownloadReporter(AppHandle& app, const RuntimeInstallOptions& options, std::string name,
                   std::uint32_t major, std::optional<std::uint64_t> total)
      : app_(app), options_(options), name_(std::move(name)), major_(major), total_(total) {}

  std::atomic<std::uint64_t>& counter() { return received_; }

  void report() {
    // report() is called by the ticker as well as by fetch_checked_archive itself; the lock keeps
    // two calls from forwarding the same bytes twice.
    std::lock_guard lock(m_);
    std::uint64_t now = received_.load();
    // Forwards only the growth since the last report: with 300 forwarded and 450 received it adds
    // 150. Should the counter ever stand lower than before, the test keeps the unsigned
    // subtraction from wrapping.
    if (now > forwarded_) {
      downloaded_bytes_total.fetch_add(now - forwarded_);
      forwarded_ = now;
    }
    app_.emit("java-install-progress", progress_payload("download", now, total_));
    if (!options_.console_progress) return;
    nlohmann::json params{{"name", name_}, {"major", major_}, {"done", megabytes(now)}};
    if (total_) {
      params["total"] = megabytes(*total_);
      console_bus_emit_progress(app_, options_.console_phase, megabytes(now), megabytes(*total_),
                                progress_params("progress.downloadingJava", params),
                                ProgressVariant::Determinate);
    } else {
      // Without a total there is no share to show, so the bar is indeterminate and only the text
      // carries the megabytes received.
      console_bus_emit_progress(app_, options_.console_phase, 0, 0,
                                progress_params("progress.downloadingJavaSoFar", params),
                                ProgressVariant::Indeterminate);
    }
  }

 private:
  AppHandle& app_;
  const RuntimeInstallOptions& options_;
  std::string name_;
  std::uint32_t major_;
  std::optional<std::uint64_t> total_;
  std::atomic<std::uint64_t> received_{0};
  std::mutex m_;
  std::uint64_t forwarded_ = 0;
};

// The folder that holds bin/java: the unpacked folder itself or its single top folder.
std::optional<fs::path> runtime_root(const fs::path& unpacked) {
  std::error_code ec;
  if (fs::is_regular_file(runtime_java_executable(unpacked), ec)) return unpacked;
  std::optional<fs::path> only;
  for (const auto& e : fs::directory_iterator(unpacked, ec)) {
    // A second entry of whatever kind, even a plain file, means there is no single top folder to
    // choose.
    if (only) return std::nullopt;
    only = e.path();
  }
  // symlink_status does not follow links: a link as the only entry is refused, because the later
  // rename would move the link and not the folder behind it.
  if (!only || !fs::is_directory(fs::symlink_status(*only, ec))) return std::nullopt;
  if (!fs::is_regular_file(runtime_java_executable(*only), ec)) return std::nullopt;
  return only;
}

// Puts `staged` at `target`, keeping the present runtime until the new one is in place.
Result<void> swap_into_place(const fs::path& staged, const fs::path& target,
                             const fs::path& aside) {
  std::error_code ec;
  // A folder left by an earlier swap would make the rename of the present runtime onto this name
  // fail.
  fs::remove_all(aside, ec);
  bool had_old = fs::exists(fs::symlink_status(target, ec));
  if (had_old) {
    fs::rename(target, aside, ec);
    if (ec) return fail(std::string(kReplaceFailedPrefix) + io_error_text(ec));
  }
  fs::rename(staged, target, ec);
  if (ec) {
    // The reason is saved before the old runtime is moved back; the move back has its own error
    // code, so the caller sees why the replacement failed.
    std::string cause = io_error_text(ec);
    if (had_old) {
      std::error_code back;
      fs::rename(aside, target, back);
    }
    return fail(std::string(kReplaceFailedPrefix) + cause);
  }
  if (had_old) {
    // The new runtime is already in place, so a failure here is logged and the install still
    // succeeds. The next swap for this key tries the removal again at its start.
    fs::remove_all(aside, ec);
    if (ec)
      launcher_log_write("Java: не получилось удалить старую папку " + aside.string() + ": " +
                         io_error_text(ec));
  }
  return {};
}

// Fetches the package's archive to `archive` and checks it against the vendor's digest.
Result<void> fetch_checked_archive(AppHandle& app, const core::http::Client& client,
                                   const RuntimeInstallOptions& options, const JavaVendor& vendor,
                                   std::uint32_t major, const JavaPackage& pkg,
                                   const fs::path& archive) {
  {
    DownloadReporter reporter(app, options, vendor.name, major, pkg.size);
    reporter.report();
    core::DownloadOptions dl;
    dl.cancel = options.cancel.flag();
    dl.byte_counter = &reporter.counter();
    Result<void> got;
    {
      // The inner scope ends the ticker before the closing report and before the reporter its
      // callback refers to is destroyed.
      core::Ticker ticker(std::chrono::milliseconds(100), [&] { reporter.report(); });
      got = core::download_file(client,
                                core::DownloadItem{pkg.url, archive, std::nullopt, pkg.size}, dl);
    }
    // Picks up bytes that came in after the last tick. It runs before the error check, so a broken
    // download still counts what it received.
    reporter.report();
    if (!got) {
      // A cancel is passed on with its kind intact, so callers can tell it from a failed download.
      if (got.error().is(ErrorKind::Cancelled)) return fail(got.error());
      return fail("Не получилось скачать " + vendor.name + " " + std::to_string(major) + ": " +
                  got.error());
    }
  }

  // Check.
  auto digest = core::hash_file_hex(pkg.checksum_kind, archive);
  if (!digest) return fail(digest.error());
  // The comparison is exact text, so pkg.checksum has to be lower-case hex of the kind named by
  // checksum_kind. The digest is taken from the file on disk, which is what gets unpacked.
  if (*digest != pkg.checksum) {
    launcher_log_write("Java: контрольная сумма " + pkg.file_name + " не совпала (ждал " +
                       pkg.checksum + ", получил " + *digest + ")");
    return fail(ErrorKind::Checksum, std::string(kChecksumMismatchText));
  }
  return {};
}

// root lies inside the temporary unpack folder, so it can be used only until the swap or the
// cleanup of that folder.
struct UnpackedRuntime {
  fs::path root;        // the folder holding bin/java
  std::uint32_t major;  // as the unpacked java names itself
};

// Unpacks the archive into `unpacked` and asks the java inside for its version.
Result<UnpackedRuntime> unpack_and_probe(AppHandle& app, const RuntimeInstallOptions& options,
                                         const JavaVendor& vendor, std::uint32_t major,
                                         const JavaPackage& pkg, const fs::path& archive,
                                         const fs::path& unpacked) {
  app.emit("java-install-progress", progress_payload("extract", std::nullopt, std::nullopt));
  if (options.console_progress)
    console_bus_emit_progress(
        app, options.console_phase, 0, 1,
        progress_params("progress.unpackingJava", {{"name", vendor.name}, {"major", major}}),
        ProgressVariant::Indeterminate);
  // The callback turns false once a cancel is requested, which is how a cancel reaches a running
  // extraction.
  TRY(core::extract_tar_gz(archive, unpacked,
                           [&](std::string_view) { return !options.cancel.requested(); }));
  std::error_code ec;
  // Frees the disk space early; the caller's CleanupPath then finds nothing to remove, which is no
  // error.
  fs::remove(archive, ec);
  auto root = runtime_root(unpacked);
  if (!root) return fail("В архиве " + pkg.file_name + " нет bin/java");

  const fs::path java = runtime_java_executable(*root);
  // Starting the new java here proves that it runs on this machine while the present runtime is
  // still untouched.
  auto probed = java_version_output(java);
  if (!probed) return fail("Скачанная Java не запускается: " + pkg.file_name);
  // A different major is only logged; the number java itself gives goes on into the marker and the
  // result.
  if (*probed != major)
    launcher_log_write("Java: " + pkg.file_name + " называет себя Java " + std::to_string(*probed));
  return UnpackedRuntime{*root, *probed};
}

}  // namespace

// True from the claim until the install returns, so unpacking and swapping count too. The answer
// may be outdated at once; only DownloadSlot decides who may install.
bool runtime_download_running(std::string_view meta_key) {
  std::lock_guard lock(g_downloads_mutex);
  return g_downloads.find(meta_key) != g_downloads.end();
}

// Works beside the target and touches it only in swap_into_place, so a failure or cancel before
// that leaves the present runtime as it was. The scope objects are destroyed in reverse order:
// unpack folder, archive, console, slot. The key is thus freed last, and a new install of it
// cannot meet the leftovers of this one.
Result<InstalledRuntime> install_launcher_runtime(AppHandle& app, const core::http::Client& given,
                                                  std::string_view vendor_id, std::uint32_t major,
                                                  const RuntimeInstallOptions& options) {
  // The vendor's listing and the archive stop with a cancel, even while the server is silent.
  const core::http::Client client = given.with_cancel(options.cancel);
  const JavaVendor* vendor = find_java_vendor(vendor_id);
  if (!vendor) return fail(std::string(kUnknownVendorText));
  if (std::find(vendor->majors.begin(), vendor->majors.end(), major) == vendor->majors.end())
    return fail(no_package_text(vendor->id, major));
  const std::string key =
      options.target_key.empty() ? runtime_key_for(vendor->id, major) : options.target_key;
  // The key becomes part of folder and file names below, so a key given by the caller is checked
  // as well.
  if (!parse_runtime_key(key)) return fail(std::string(kInvalidRuntimeKeyText));

  // Must come before any work on disk: the temporary names are built from the key, and two
  // installs of it would share them.
  DownloadSlot slot(key);
  if (!slot.taken()) return fail(ErrorKind::Busy, std::string(kRuntimeDownloadingText));
  ClearConsoleAtEnd clear_at_end{app, options.clear_console_after && options.console_progress};

  const fs::path dir = TRY(java_runtimes_dir());
  const fs::path target = dir / key;
  auto refuse_in_use = [&]() -> Result<void> {
    if (auto game = game_using_runtime(target)) {
      launcher_log_write("Отказ: Замена Java " + strip_verbatim_prefix(target) +
                         " — занято запущенной игрой (PID " + std::to_string(game->pid) + ")");
      return fail(ErrorKind::Busy, std::string(kRuntimeInUseText));
    }
    return {};
  };
  // Asked first to spare a useless download, and again right before the swap, since a game may
  // have started in the meantime.
  TRY(refuse_in_use());

  if (options.console_progress)
    console_bus_emit_progress(app, options.console_phase, 0, 1,
                              progress_params("progress.installingJava", nlohmann::json::object()),
                              ProgressVariant::Indeterminate);
  auto found = find_latest_java_package(client, vendor->id, major);
  // A cancel ends the vendor's answer too: it reads as the cancel, not as the vendor failing.
  if (options.cancel.requested()) return core::cancelled();
  JavaPackage pkg = TRY(std::move(found));
  launcher_log_write("Java: скачиваю " + vendor->name + " " + std::to_string(major) + " (" +
                     pkg.version + ") из " + pkg.url);

  // Download.
  const fs::path archive = dir / ("." + key + ".download.tar.gz");
  // Set up before the download starts, so a partly written archive is removed too.
  CleanupPath archive_cleanup(archive);
  TRY(fetch_checked_archive(app, client, options, *vendor, major, pkg, archive));
  if (options.cancel.requested()) return core::cancelled();

  // Unpack next to the target, so the final move is a rename on the same volume.
  const fs::path unpacked = dir / ("." + key + ".tmp");
  std::error_code ec;
  // Files left by an interrupted run would otherwise mix with the new ones, and a second top entry
  // makes runtime_root fail.
  fs::remove_all(unpacked, ec);
  CleanupPath unpacked_cleanup(unpacked);
  const UnpackedRuntime got =
      TRY(unpack_and_probe(app, options, *vendor, major, pkg, archive, unpacked));

  // The path names the target, although the marker is written into the staged folder: it becomes
  // right with the rename.
  RuntimeMarker marker{key, vendor->id, got.major,
                       strip_verbatim_prefix(runtime_java_executable(target)), pkg.version};
  // Written before the swap, so the new runtime arrives at the target with its marker, from which
  // java_updates_check reads the installed version.
  TRY(write_runtime_marker(got.root, marker));

  TRY(refuse_in_use());
  // got.root is either the unpack folder or its single subfolder; in the second case
  // unpacked_cleanup removes the emptied parent.
  TRY(swap_into_place(got.root, target, dir / ("." + key + ".old")));
  launcher_log_write("Java: поставил " + vendor->name + " " + std::to_string(major) + " (" +
                     pkg.version + ") в " + strip_verbatim_prefix(target));
  app.emit("java-runtimes-changed", nlohmann::json());
  return InstalledRuntime{key, target, runtime_java_executable(target), got.major, pkg.version};
}

}  // namespace vorn
