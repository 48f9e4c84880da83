/*
 * Reads and replaces whole files, and compares paths. Both atomic writers go through one routine
 * that makes the folder, picks the temporary name and hands over to the write, fsync and rename
 * sequence. The pid in a generated temporary name is what the cleanup later parses to find files
 * of ended processes, so the code that builds the name and the code that parses it must change
 * together.
 */
#include "core/fs_util.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>

#include "core/file_open.h"

namespace vorn::core {

namespace fs = std::filesystem;

namespace {

// Writers that share one exact temporary name would truncate each other's file; they take
// turns through a striped lock keyed on that name.
std::mutex& tmp_name_lock(const fs::path& tmp) {
  // Two different names may hash to one stripe; their writers then merely wait for each other.
  static std::array<std::mutex, 64> locks;
  return locks[std::hash<std::string>{}(tmp.native()) % locks.size()];
}

std::string default_tmp_name(const fs::path& target) {
  // Only uniqueness within the process matters, so relaxed order is enough; the pid keeps
  // processes apart.
  static std::atomic<std::uint64_t> counter{0};
  return target.filename().string() + "." + std::to_string(::getpid()) + "." +
         std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The writer's pid of "<target>.<pid>.<n>.tmp", or 0 when the name is not of that form.
pid_t tmp_writer(std::string_view name, std::string_view target) {
  if (!name.starts_with(target) || !name.ends_with(".tmp")) return 0;
  name.remove_prefix(target.size());
  name.remove_suffix(4);
  if (!name.starts_with('.')) return 0;
  name.remove_prefix(1);
  const auto dot = name.find('.');
  // For target "a.json", "a.json.1234.0.tmp" is down to "1234.0" here: dot is 4 and the pid 1234.
  // At most nine digits are taken, so the number fits pid_t and stol cannot overflow.
  if (dot == std::string_view::npos || !all_digits(name.substr(0, dot)) ||
      !all_digits(name.substr(dot + 1)) || dot > 9)
    return 0;
  return static_cast<pid_t>(std::stol(std::string(name.substr(0, dot))));
}

// Writes, flushes and renames; the caller holds whatever lock the name needs. An owner-only
// file is created 0600 and set so again, whatever the umask took away.
Result<void> write_through(const fs::path& tmp, const fs::path& path, std::string_view bytes,
                           bool exclusive, bool owner_only) {
  // A link in the temporary file's place is never written through.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (exclusive ? O_EXCL : O_TRUNC);
  int fd = ::open(tmp.c_str(), flags, owner_only ? 0600 : 0666);
  // Returns without unlinking: under O_EXCL the name may belong to another writer's file.
  if (fd < 0) return fail(last_io_error_text());
  // The error comes in as an argument because close and unlink may overwrite errno.
  auto abandon = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return fail(io_error_text(err));
  };
  if (!write_all(fd, bytes)) return abandon(errno);
  if (owner_only && ::fchmod(fd, 0600) != 0) return abandon(errno);
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (::fsync(fd) != 0) return abandon(errno);
  int closed = ::close(fd);
  // Keeps abandon from closing the number again, which another thread may have been given since.
  fd = -1;
  if (closed != 0) return abandon(errno);
  // Readers find either the old file or the new one. The target gets the temporary file's mode,
  // not the one it had before.
  if (::rename(tmp.c_str(), path.c_str()) != 0) return abandon(errno);
  // Make the rename itself durable; a folder that cannot be synced is no reason to fail.
  fs::path dir = path.parent_path();
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Result<void> replace_file(const fs::path& path, std::string_view bytes, std::string_view tmp_name,
                          bool owner_only) {
  // A path ending in "/" has no file name to replace.
  if (path.filename().empty()) return fail(io_error_text(EISDIR));
  if (!tmp_name.empty() &&
      (tmp_name.find('/') != std::string_view::npos || tmp_name == "." || tmp_name == ".."))
    return fail(io_error_text(EINVAL));
  fs::path dir = path.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(io_error_text(ec));
  }
  if (tmp_name.empty())
    return write_through(dir / default_tmp_name(path), path, bytes, true, owner_only);
  fs::path tmp = dir / fs::path(std::string(tmp_name));
  // Held through the rename: another writer opening the same name with O_TRUNC in between would
  // empty the file about to be moved.
  std::lock_guard lock(tmp_name_lock(tmp));
  return write_through(tmp, path, bytes, false, owner_only);
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // After a short write of 4 bytes out of 10, the next turn sends the remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

ssize_t read_some(int fd, void* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool read_all(int fd, std::string& out) {
  struct stat st {};
  // The size only saves reallocations. The loop reads to the end regardless, so a file that
  // reports 0 or grows meanwhile is still read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.reserve(out.size() + static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = read_some(fd, buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

Result<std::string> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_io_error_text());
  std::string out;
  const bool ok = read_all(fd, out);
  // Taken before close, which may change it.
  const int err = errno;
  ::close(fd);
  if (!ok) return fail(io_error_text(err));
  return out;
}

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes,
                               std::string_view tmp_name) {
  return replace_file(path, bytes, tmp_name, false);
}

void remove_leftover_tmp_files(const fs::path& path) {
  const std::string target = path.filename().string();
  if (target.empty()) return;
  const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const pid_t writer = tmp_writer(name, target);
    // Files under this process's own pid stay, as another of its threads may be writing one. Names
    // of another form give 0 and stay too.
    if (writer <= 0 || writer == ::getpid() || !writer_gone(writer)) continue;
    std::error_code gone;
    fs::remove(it->path(), gone);
  }
}

bool writer_gone(pid_t pid) {
  // Signal 0 delivers nothing and only tests that the process exists. Zero and negative pids would
  // address process groups, hence the first check.
  return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;  // else at work, or not ours to ask
}

Result<void> write_private_file_atomic(const fs::path& path, std::string_view bytes) {
  // The empty name selects the exclusive open, so the mode is set at creation and no existing file
  // with wider rights is reused.
  return replace_file(path, bytes, {}, true);
}

bool exists_following(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec));
}

bool is_dir_following(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::status(path, ec));
}

bool is_file_following(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

namespace {
// "/a//./b/" gives "/", "a", "b". A ".." is kept as a component, not resolved.
std::vector<std::string> path_components(const std::filesystem::path& path) {
  std::vector<std::string> out;
  const std::string text = path.string();
  // "\\" counts as a separator too: paths from other launchers' files may use it.
  if (!text.empty() && (text.front() == '/' || text.front() == '\\')) out.emplace_back("/");
  std::size_t start = 0;
  // A final separator leaves start equal to the size; that last turn finds an empty part and drops
  // it.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("/\\", start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    if (!part.empty() && part != ".") out.push_back(std::move(part));
    start = end + 1;
  }
  return out;
}
}  // namespace

std::filesystem::path canonical_or_given(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  return ec ? path : canonical;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  // A path that does not exist is compared as written, so its links and ".." parts still count.
  return path_components(canonical_or_given(a)) == path_components(canonical_or_given(b));
}

std::string forward_slashes(std::string_view path) {
  std::string out(path);
  std::ranges::replace(out, '\\', '/');
  return out;
}

}  // namespace vorn::core
