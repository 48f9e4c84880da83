#include "launcher/base/launcher_log.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

#include "core/archive.h"
#include "core/fault.h"
#include "core/fs_util.h"
#include "core/timefmt.h"
#include "core/unicode_text.h"
#include "launcher/base/storage.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

constexpr std::string_view kLatest = "latest.log";
constexpr std::size_t kKeepAlways = 3;
constexpr std::size_t kKeepAtMost = 10;
constexpr std::int64_t kMaxAgeSeconds = 604'800;
constexpr std::uint64_t kBudgetBytes = 67'108'864;
constexpr std::size_t kMinArchiveName = 28;

std::mutex g_log_mutex;
std::mutex g_init_mutex;
std::atomic<bool> g_init_done{false};
std::once_flag g_hook_once;
std::terminate_handler g_previous_terminate = nullptr;

// Several launchers may run on one data root and write one latest.log. Each holds a read lock
// on the first byte of the writers' lock file beside the log for its whole run; a start first
// asks for the write lock, which it gets only while no other launcher runs, and only then
// archives the previous run's log. The second byte is the turn to write one entry, so that a
// rotation never archives and deletes a file another launcher is appending to.
constexpr std::string_view kWritersLock = ".latest.log.lock";
constexpr off_t kRunByte = 0;
constexpr off_t kTurnByte = 1;
// A launcher that holds a lock this long is stuck, not busy: the log goes on without it.
constexpr auto kLockWaitAtMost = std::chrono::seconds(5);

struct Writers {
  int fd = -1;            // the lock file, open for the whole run
  bool shared = false;    // another launcher was writing the log when this one started
  std::string mark;       // what this launcher's lines carry when shared
  bool announce = false;  // the first entry is followed by a line that says so
  bool turn_stuck = false;
};
Writers g_writers;  // set once by the start, under g_init_mutex; then read-only but turn_stuck

enum class Lock { Held, Busy, Unsupported };

Lock lock_byte(int fd, short type, off_t byte, bool wait) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = byte;
  range.l_len = 1;
  const auto until = std::chrono::steady_clock::now() + kLockWaitAtMost;
  while (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return Lock::Unsupported;
    if (!wait || std::chrono::steady_clock::now() >= until) return Lock::Busy;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Lock::Held;
}

void unlock_byte(int fd, off_t byte) {
  struct flock range {};
  range.l_type = F_UNLCK;
  range.l_whence = SEEK_SET;
  range.l_start = byte;
  range.l_len = 1;
  ::fcntl(fd, F_OFD_SETLK, &range);
}

void leave_writers() {
  if (g_writers.fd >= 0) ::close(g_writers.fd);  // closing the description gives its locks up
  g_writers = {};
}

// Joins the launchers writing the log: true when this one is alone and may archive the
// previous run's log. Without a lock file it behaves as the only launcher.
bool join_writers(const fs::path& logs) {
  const fs::path file = logs / kWritersLock;
  g_writers.fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (g_writers.fd < 0) return true;
  const Lock run = lock_byte(g_writers.fd, F_WRLCK, kRunByte, false);
  if (run == Lock::Held) return true;
  if (run == Lock::Unsupported) {
    // A file system without locks: as before there were several launchers.
    leave_writers();
    return true;
  }
  g_writers.shared = true;
  g_writers.mark = "[процесс " + std::to_string(::getpid()) + "] ";
  g_writers.announce = true;
  // Another start may be archiving right now; its lines come first either way.
  lock_byte(g_writers.fd, F_RDLCK, kRunByte, true);
  return false;
}

// The write lock of a lone start becomes a read lock in one step, so that no start in between
// finds the log unwritten.
void settle_writers() {
  if (g_writers.fd >= 0 && !g_writers.shared) lock_byte(g_writers.fd, F_RDLCK, kRunByte, false);
}

// The turn across launchers to write one entry (under g_log_mutex). While another launcher
// holds it far too long, entries are appended without a rotation.
class EntryTurn {
 public:
  EntryTurn() {
    if (g_writers.fd < 0) return;
    const Lock turn = lock_byte(g_writers.fd, F_WRLCK, kTurnByte, !g_writers.turn_stuck);
    held_ = turn == Lock::Held;
    busy_ = turn == Lock::Busy;
    g_writers.turn_stuck = busy_;
  }
  ~EntryTurn() {
    if (held_) unlock_byte(g_writers.fd, kTurnByte);
  }
  EntryTurn(const EntryTurn&) = delete;
  EntryTurn& operator=(const EntryTurn&) = delete;
  bool may_rotate() const { return !busy_; }

 private:
  bool held_ = false;
  bool busy_ = false;
};

std::string stamp_now() {
  return core::format_local(Clock::now(), "%Y-%m-%d %H:%M:%S%.3f");
}

// Appends an entry to latest.log in the given folder; no lock, no size check.
void append_entry(const fs::path& logs, std::string_view text) {
  std::string entry = format_log_entry(text, stamp_now(), g_writers.mark);
  if (entry.empty()) return;
  int fd = ::open((logs / kLatest).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  core::write_all(fd, entry);
  ::close(fd);
}

void migrate_old_logs() {
  auto launcher = launcher_dir();
  auto logs = logs_dir();
  if (!launcher || !logs) return;
  fs::path old_log = *launcher / "launcher.log";
  fs::path imported = *logs / "imported-launcher-root.log";
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(old_log, ec))) return;
  if (fs::exists(fs::symlink_status(imported, ec))) return;
  // link + unlink never replaces an imported log that appeared meanwhile.
  if (::link(old_log.c_str(), imported.c_str()) == 0) ::unlink(old_log.c_str());
}

void prune_log_archives() {
  auto logs = logs_dir();
  if (!logs) return;
  prune_log_archives_at(*logs, Clock::now());
}

Result<void> rotate_log_if_large() {
  fs::path logs = TRY(logs_dir());
  fs::path latest = logs / kLatest;
  std::error_code ec;
  auto size = fs::file_size(latest, ec);
  if (ec || size < kLogRotationBytes) return {};
  TRY(archive_log_file(latest));
  if (!fs::remove(latest, ec) && ec) return fail(io_error_text(ec));
  prune_log_archives();
  return {};
}

void latest_log_init() {
  migrate_old_logs();
  if (auto logs = logs_dir()) {
    std::error_code ec;
    fs::create_directories(*logs, ec);
    fs::path latest = *logs / kLatest;
    if (join_writers(*logs)) {
      auto size = fs::file_size(latest, ec);
      if (!ec && size > 0) {
        if (archive_log_file(latest)) fs::remove(latest, ec);
      }
      settle_writers();
    }
  }
  prune_log_archives();
}

void ensure_started() {
  if (g_init_done.load(std::memory_order_acquire)) return;
  std::lock_guard lock(g_init_mutex);
  if (g_init_done.load(std::memory_order_relaxed)) return;
  latest_log_init();
  g_init_done.store(true, std::memory_order_release);
}

// Parses "%Y-%m-%d_%H-%M-%S" as local time; false for anything that is no real date and time.
bool parse_archive_time(std::string_view text, Clock::time_point& out) {
  if (text.size() != 19) return false;
  std::string s(text);
  std::tm tm{};
  const char* end = strptime(s.c_str(), "%Y-%m-%d_%H-%M-%S", &tm);
  if (!end || *end != '\0') return false;
  std::tm check = tm;
  check.tm_isdst = -1;
  std::time_t t = std::mktime(&check);
  if (t == static_cast<std::time_t>(-1)) return false;
  if (check.tm_year != tm.tm_year || check.tm_mon != tm.tm_mon || check.tm_mday != tm.tm_mday)
    return false;
  out = Clock::from_time_t(t);
  return true;
}

std::string thread_label() {
  if (::syscall(SYS_gettid) == ::getpid()) return "main";
  std::string name = core::current_thread_name();
  // Linux threads inherit the process name; that is no name of their own.
  std::ifstream comm("/proc/self/comm");
  std::string process;
  std::getline(comm, process);
  if (!process.empty() && name == process) return "без имени";
  return name;
}

void launcher_panic_hook() {
  std::string description = "необработанное исключение (std::terminate)";
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      description += "\n" + std::string(e.what());
    } catch (...) {
    }
  }
  std::string text = "Сбой лаунчера в потоке «" + thread_label() + "»: " + description;
  if (auto logs = logs_dir()) append_entry(*logs, text);
  if (g_previous_terminate)
    g_previous_terminate();
  else
    std::abort();
}

}  // namespace

std::string format_log_entry(std::string_view text, std::string_view stamp, std::string_view mark) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line;
    if (nl == std::string_view::npos) {
      line = text.substr(pos);
      pos = text.size();
    } else {
      line = text.substr(pos, nl - pos);
      pos = nl + 1;
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    out += '[';
    out += stamp;
    out += "] ";
    out += mark;
    out += line;
    out += '\n';
  }
  return out;
}

void launcher_log_write(std::string_view text) {
  ensure_started();
  std::lock_guard lock(g_log_mutex);
  EntryTurn turn;
  if (turn.may_rotate())
    if (auto rotated = rotate_log_if_large(); !rotated)
      std::fprintf(stderr, "[launcher_log] rotate: %s\n", rotated.error().c_str());
  auto logs = logs_dir();
  if (!logs) return;
  std::error_code ec;
  fs::create_directories(*logs, ec);
  if (ec) return;
  append_entry(*logs, text);
  if (std::exchange(g_writers.announce, false))
    append_entry(*logs,
                 "Журнал: его уже пишет другой запущенный лаунчер — дописываю, мои строки "
                 "помечены «" +
                     g_writers.mark.substr(0, g_writers.mark.size() - 1) + "»");
  if (turn.may_rotate()) (void)rotate_log_if_large();
}

void install_panic_hook() {
  std::call_once(g_hook_once, [] {
    g_previous_terminate = std::set_terminate(launcher_panic_hook);
    core::set_fault_writer([](const std::string& line) { launcher_log_write(line); });
  });
}

std::vector<LogArchive> list_log_archives(const fs::path& logs) {
  std::vector<LogArchive> out;
  std::error_code ec;
  fs::directory_iterator it(logs, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    auto st = it->symlink_status(sec);
    if (sec || !fs::is_regular_file(st)) continue;
    std::string name = it->path().filename().string();
    if (!core::is_valid_utf8(name) || name.size() < kMinArchiveName || !name.ends_with(".log.gz"))
      continue;
    if (name[19] != '-') continue;
    std::string_view number(name.data() + 20, name.size() - 20 - 7);
    if (number.empty() ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    LogArchive a;
    if (!parse_archive_time(std::string_view(name).substr(0, 19), a.time)) continue;
    auto size = it->file_size(sec);
    a.size = sec ? 0 : size;
    a.name = std::move(name);
    a.path = it->path();
    out.push_back(std::move(a));
  }
  return out;
}

void prune_log_archives_at(const fs::path& logs, Clock::time_point now) {
  auto archives = list_log_archives(logs);
  std::sort(archives.begin(), archives.end(), [](const LogArchive& a, const LogArchive& b) {
    if (a.time != b.time) return a.time > b.time;
    return a.name > b.name;
  });
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < archives.size(); ++i) {
    const auto& a = archives[i];
    std::size_t position = i + 1;
    total += a.size;
    bool remove;
    if (position <= kKeepAlways) {
      remove = false;
    } else if (position > kKeepAtMost) {
      remove = true;
    } else {
      auto age = std::chrono::duration_cast<std::chrono::seconds>(now - a.time).count();
      remove = age >= kMaxAgeSeconds || total > kBudgetBytes;
    }
    if (remove && a.path.parent_path() == logs) {
      std::error_code ec;
      fs::remove(a.path, ec);
    }
  }
}

Result<fs::path> archive_log_file(const fs::path& log) {
  if (!log.has_parent_path()) return fail("log: нет каталога");
  fs::path folder = log.parent_path();
  std::string stamp = core::format_local(Clock::now(), "%Y-%m-%d_%H-%M-%S");
  auto name_for = [&](int n) { return folder / (stamp + "-" + std::to_string(n) + ".log.gz"); };
  int first = 0;
  for (int n = 1; n <= 9999 && first == 0; ++n) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(name_for(n), ec))) first = n;
  }
  if (first == 0) return fail("log: не удалось выбрать имя архива");

  // Compressed under a private name first: a half-written archive never carries a real
  // archive's name, and the final name is taken without replacing anybody's file.
  fs::path staging = folder / (".archive-" + std::to_string(::getpid()) + "-" +
                               std::to_string(::syscall(SYS_gettid)) + ".tmp");
  ::unlink(staging.c_str());  // a leftover of a run that died here
  if (auto gz = core::gzip_file(log, staging); !gz) {
    std::error_code ec;
    fs::remove(staging, ec);
    return fail(gz.error());
  }
  for (int n = first; n <= 9999; ++n) {
    fs::path target = name_for(n);
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
      return target;
    if (errno == EEXIST) continue;
    if (errno == EINVAL || errno == ENOSYS) {
      // File systems without the no-replace rename: a hard link is just as exclusive.
      if (::link(staging.c_str(), target.c_str()) == 0) {
        ::unlink(staging.c_str());
        return target;
      }
      if (errno == EEXIST) continue;
    }
    int err = errno;
    ::unlink(staging.c_str());
    return fail(io_error_text(err));
  }
  ::unlink(staging.c_str());
  return fail("log: не удалось выбрать имя архива");
}

void launcher_log_reset_for_tests() {
  std::lock_guard lock(g_init_mutex);
  std::lock_guard entries(g_log_mutex);
  leave_writers();
  g_init_done.store(false);
}

}  // namespace vorn
