#include "platform/linux/linux_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/fs_util.h"
#include "platform/platform.h"

namespace vorn::platform::detail {

namespace {

// Runs `start` on a private main context and iterates it until `done` is true or the time-out
// passes; on time-out the cancellable is cancelled and the context drained.
void run_with_timeout(std::chrono::milliseconds timeout, GCancellable* cancel, const bool& done,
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
}

}  // namespace

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string out;
  const bool ok = core::read_all(fd, out);
  const int err = errno;
  ::close(fd);
  errno = err;
  if (!ok) return std::nullopt;
  return out;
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

bool await_async(std::chrono::milliseconds timeout, const AsyncStart& start,
                 const std::function<void(GAsyncResult*)>& finish) {
  struct State {
    bool done = false;
    const std::function<void(GAsyncResult*)>* finish;
  } state{false, &finish};
  GCancellable* cancel = g_cancellable_new();
  run_with_timeout(timeout, cancel, state.done, [&] {
    start(
        cancel,
        [](GObject*, GAsyncResult* res, gpointer data) {
          auto* s = static_cast<State*>(data);
          (*s->finish)(res);
          s->done = true;
        },
        &state);
  });
  g_object_unref(cancel);
  return state.done;
}

GDBusConnection* session_bus(std::chrono::milliseconds timeout) {
  // Only a bus named in the environment: no autolaunch, which may start daemons or hang.
  auto address = env("DBUS_SESSION_BUS_ADDRESS");
  if (!address) return nullptr;
  GDBusConnection* conn = nullptr;
  await_async(
      timeout,
      [&](GCancellable* cancel, GAsyncReadyCallback ready, gpointer data) {
        g_dbus_connection_new_for_address(
            address->c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancel, ready, data);
      },
      [&](GAsyncResult* res) { conn = g_dbus_connection_new_for_address_finish(res, nullptr); });
  return conn;
}

}  // namespace vorn::platform::detail
