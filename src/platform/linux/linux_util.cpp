#include "platform/linux/linux_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/platform.h"

namespace vorn::platform::detail {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      errno = err;
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<void> write_file_atomic_posix(const std::filesystem::path& path, std::string_view data,
                                     unsigned mode) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  const auto dir = path.parent_path();
  std::filesystem::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = dir / (path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                 std::to_string(rng() % 1000000));
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return fail(last_io_error_text());
  }
  if (fd < 0) return fail(io_error_text(EEXIST));
  auto give_up = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(io_error_text(err));
  };
  if (!write_all(fd, data)) return give_up(errno);
  if (::fchmod(fd, mode) != 0) return give_up(errno);
  if (::fsync(fd) != 0) return give_up(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(io_error_text(err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(io_error_text(err));
  }
  // Make the rename itself durable.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Result<void> make_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) {
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return fail(io_error_text(ec));
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(last_io_error_text());
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail(last_io_error_text());
  if (!S_ISDIR(st.st_mode)) return fail(io_error_text(ENOTDIR));
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
    return fail(last_io_error_text());
  return {};
}

bool run_with_timeout(std::chrono::milliseconds timeout, GCancellable* cancel, const bool& done,
                      const std::function<void()>& start) {
  GMainContext* ctx = g_main_context_new();
  g_main_context_push_thread_default(ctx);
  start();
  const gint64 deadline = g_get_monotonic_time() + timeout.count() * 1000;
  // A cancelled operation still reports through its callback; give it a moment to do so.
  const gint64 grace = deadline + 1000 * 1000;
  bool timed_out = false;
  while (!done) {
    gint64 now = g_get_monotonic_time();
    if (!timed_out && now >= deadline) {
      timed_out = true;
      g_cancellable_cancel(cancel);
    }
    // An operation that ignores the cancel is abandoned: its callback can only run when this
    // context is iterated again, which never happens.
    if (timed_out && now >= grace) break;
    GSource* tick = g_timeout_source_new(20);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, ctx);
    g_main_context_iteration(ctx, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  g_main_context_pop_thread_default(ctx);
  g_main_context_unref(ctx);
  return !timed_out;
}

GDBusConnection* session_bus(std::chrono::milliseconds timeout) {
  // Only a bus named in the environment: no autolaunch, which may start daemons or hang.
  auto address = env("DBUS_SESSION_BUS_ADDRESS");
  if (!address) return nullptr;
  struct State {
    bool done = false;
    GDBusConnection* conn = nullptr;
  } state;
  GCancellable* cancel = g_cancellable_new();
  run_with_timeout(timeout, cancel, state.done, [&] {
    g_dbus_connection_new_for_address(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancel,
        [](GObject*, GAsyncResult* res, gpointer data) {
          auto* s = static_cast<State*>(data);
          s->conn = g_dbus_connection_new_for_address_finish(res, nullptr);
          s->done = true;
        },
        &state);
  });
  g_object_unref(cancel);
  if (!state.done) return nullptr;
  return state.conn;
}

}  // namespace vorn::platform::detail
