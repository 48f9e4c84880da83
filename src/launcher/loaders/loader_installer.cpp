/*
 * Gets a loader installer jar into a cache, runs its client install with a given Java and checks
 * what the run left behind. The steps hand over through the file system: fetch_loader_installer
 * returns the jar's path, run_loader_installer starts Java on it, and check_installer_output looks
 * at the results on disk, so it belongs after a run that succeeded. One test, is_usable_installer,
 * decides both whether a cached jar is reused and whether a fresh download is kept. During the run
 * two threads drain the child's pipes into the log while the calling thread polls for exit, cancel
 * and the time limit.
 */
#include "launcher/loaders/loader_installer.h"

#include <system_error>
#include <thread>

#include "core/archive.h"
#include "core/download.h"
#include "core/file_open.h"
#include "core/fs_util.h"
#include "core/json.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/base/file_copy.h"
#include "launcher/base/job_context.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "launcher/loaders/forge_client_jar.h"
#include "platform/platform.h"

namespace vorn {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kLauncherProfiles = R"({"profiles":{}})";
constexpr auto kPollInterval = std::chrono::milliseconds(100);

// Looks at the entry itself without following links, so a link whose target is gone still counts
// as present.
bool exists_any(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// One pipe of the installer, line by line into the log. A line that is not UTF-8 ends the
// logging of that stream; the pipe is still read to its end, so the installer never blocks on
// a full pipe or dies of a closed one.
void pump_installer_output(int fd, std::string label, int pid) {
  // Holds the tail of a line that a read cut in two. If one read brings "a\r\nb", "a" is logged
  // and "b" waits here for the next read or the end of the pipe.
  std::string pending;
  bool logging = true;
  auto emit = [&](std::string_view line) {
    if (!logging) return;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!core::is_valid_utf8(line)) {
      logging = false;
      return;
    }
    launcher_log_write("[" + label + "-install " + std::to_string(pid) + "] " + std::string(line));
  };
  char buffer[8192];
  for (;;) {
    const ssize_t n = core::read_some(fd, buffer, sizeof buffer);
    // Zero is the end of the pipe and a negative count a read error; both end the loop.
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
      emit(std::string_view(pending).substr(start, nl - start));
    pending.erase(0, start);
  }
  // The last line may come without a newline and would otherwise be lost.
  if (!pending.empty()) emit(pending);
}

// Gives an empty string on every failure (unreadable jar, no such entry, bad JSON, an id that
// is_plain_version_id refuses), which check_installer_output takes as "no profile to look for".
// The id is filtered because it becomes part of a path there.
std::string installer_version_id(const fs::path& installer) {
  auto text = read_installer_entry(installer, "install_profile.json", "");
  if (!text) return {};
  auto doc = core::parse_json(*text);
  if (!doc) return {};
  std::string id = core::json_string(*doc, "version");
  return is_plain_version_id(id) ? id : std::string();
}

}  // namespace

bool is_usable_installer(const fs::path& jar) {
  std::error_code ec;
  // A link is refused even when it leads to a good jar. file_size reports an error through ec and
  // a huge value rather than 0, hence the last test.
  if (!fs::is_regular_file(fs::symlink_status(jar, ec)) || fs::file_size(jar, ec) == 0 || ec)
    return false;
  return core::ZipReader::open(jar).has_value();
}

Result<fs::path> fetch_loader_installer(AppHandle& app, const core::http::Client& client,
                                        const InstallerFetch& fetch, core::CancelToken cancel) {
  // Cancel is looked at before the cache, so a raised token fails the call even when a usable jar
  // is already there.
  if (cancel) return core::cancelled();
  if (is_usable_installer(fetch.target)) return fetch.target;

  std::error_code ec;
  fs::create_directories(fetch.target.parent_path(), ec);
  if (ec) return fail(io_error_text(ec));
  launcher_log_write(fetch.start_log);
  const JobContext job{app, cancel, "install"};
  job.report(fetch.progress_key);

  core::DownloadOptions options;
  options.concurrency = 1;
  options.cancel = cancel;
  // Cancel and disk errors keep their own text, since the prefix would blame the installer
  // download for them. The lambda refers to fetch, so it must not outlive this call.
  options.describe_error = [&](const core::DownloadItem&, const core::DownloadFailure& f) {
    using Kind = core::DownloadFailureKind;
    if (f.kind == Kind::Cancelled || f.kind == Kind::Io) return f.text;
    if (f.kind == Kind::HttpStatus) return fetch.error_prefix + " HTTP: " + f.text;
    return fetch.error_prefix + ": " + f.text;
  };
  TRY(core::download_file(client, {fetch.url, fetch.target, std::nullopt, std::nullopt}, options));
  // A body that is not an archive (an error page, a cut transfer) is never kept as the cache.
  if (!is_usable_installer(fetch.target)) {
    fs::remove(fetch.target, ec);
    return fail(fetch.error_prefix + ": скачанный файл не ZIP-архив (" + fetch.url + ")");
  }
  const auto size = fs::file_size(fetch.target, ec);
  launcher_log_write(fetch.written_log + strip_verbatim_prefix(fetch.target) + " (" +
                     std::to_string(ec ? 0 : size) + " байт)");
  return fetch.target;
}

Result<std::string> read_installer_entry(const fs::path& installer, std::string_view entry,
                                         std::string_view missing_text) {
  auto zip = TRY(core::ZipReader::open(installer));
  if (!zip.contains(entry)) return fail(std::string(missing_text));
  return zip.read(entry);
}

Result<void> run_loader_installer(AppHandle& app, const fs::path& java, const fs::path& installer,
                                  const fs::path& game_dir, std::string_view kind_view,
                                  const InstallerRunOptions& options) {
  const std::string kind(kind_view);
  if (options.cancel) return core::cancelled();
  std::error_code ec;
  fs::create_directories(game_dir, ec);
  if (ec) return fail(io_error_text(ec));
  // An existing marker is left as it is, so profiles already stored in that folder survive.
  if (const fs::path marker = game_dir / "launcher_profiles.json"; !exists_any(marker))
    TRY(core::write_file_atomic(marker, kLauncherProfiles));

  launcher_log_write(kind + ": патч клиента (installer --installClient)…");
  const JobContext job{app, options.cancel, "install"};
  job.report("progress.patchingClient", json{{"loader", kind}});

  // These paths go into the argument list as plain strings, so one that is not UTF-8 is refused
  // before a process is started.
  if (!core::is_valid_utf8(java.string())) return fail("Java: путь не UTF-8");
  if (!core::is_valid_utf8(installer.string())) return fail(kind + " installer: путь не UTF-8");
  if (!core::is_valid_utf8(game_dir.string())) return fail("gameDir: путь не UTF-8");

  platform::ProcessSpec spec;
  spec.program = java;
  spec.args = {"-jar", installer.string(), "--installClient", game_dir.string()};
  spec.working_dir = game_dir;
  spec.pipe_output = true;
  auto started = platform::start_process(spec);
  if (!started) return fail(kind + " installer: не удалось запустить: " + started.error());
  platform::Process& process = *started;
  const int pid = process.pid() > 0 ? process.pid() : 0;
  const std::string label = core::ascii_lower(kind);
  // Each pipe needs its own thread: reading one to its end first could leave the installer stuck
  // on the other once that is full. Both are declared after the process, so they are joined before
  // it is destroyed.
  std::jthread out(pump_installer_output, process.stdout_fd(), label, pid);
  std::jthread err(pump_installer_output, process.stderr_fd(), label, pid);

  // A hung installer must not hold the install forever, and the player's cancel stops it.
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  std::optional<int> code;
  std::optional<Error> stopped;
  // The loop tests whether a code is present, not its value, so exit code 0 ends it too. Each pass
  // waits up to 100 ms, which is about how late a cancel or the deadline is noticed. Cancel is
  // tested first and wins when both apply.
  while (!(code = process.wait_for(kPollInterval))) {
    if (options.cancel) {
      stopped = core::cancelled_error();
    } else if (std::chrono::steady_clock::now() >= deadline) {
      stopped.emplace(kind + " installer: не завершился за " +
                      std::to_string(options.timeout.count()) + " с, остановлен");
    }
    if (stopped) {
      // The wait after the kill collects the ended child before the pipes are joined.
      process.kill();
      process.wait();
      break;
    }
  }
  // Joining here puts the installer's last lines in the log before the closing message below.
  out.join();
  err.join();
  // Must come before code is read, because a stopped run leaves it empty.
  if (stopped) return fail(*stopped);
  if (*code < 0) return fail(kind + " installer: ожидание: " + io_error_text(ECHILD));
  // The exit status (0-255); a killed installer reads 128 + its signal number.
  if (*code != 0)
    return fail(kind + " installer --installClient завершился с кодом " + std::to_string(*code));
  launcher_log_write(kind + " installer: installClient завершён");
  return {};
}

Result<void> copy_file_replacing(const fs::path& from, const fs::path& to) {
  // The launcher's own file, which may be reached through a link.
  const fs::path source = core::canonical_or_given(from);
  CopyPlan plan;
  plan.entries.emplace_back(source, to);
  if (TRY(copy_planned_files(std::move(plan), {}, {})) != 0)
    return fail(core::not_regular_file_error(source));
  return {};
}

Result<void> check_installer_output(const fs::path& installer, const fs::path& home,
                                    const fs::path& client_jar, std::string_view kind) {
  auto missing = [&](const fs::path& p) {
    return fail(std::string(kind) + ": установщик не создал " + strip_verbatim_prefix(p));
  };
  std::error_code ec;
  if (!is_full_client_jar(client_jar)) return missing(client_jar);
  // The profile is looked for only when the installer names a usable id; otherwise the client jar
  // alone decides.
  if (const std::string id = installer_version_id(installer); !id.empty()) {
    const fs::path profile = version_json_path(home, id);
    if (!fs::is_regular_file(fs::symlink_status(profile, ec))) return missing(profile);
  }
  return {};
}

}  // namespace vorn
