#include "support/held_save.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "core/file_lock.h"
#include "support/fsync_hook.h"
#include "support/temp_home.h"

namespace vorn::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kVariable = "VORN_CMD_HOLD_SAVE";

// The two pipes: the child opens "held" to say it stopped, then waits on "go" until the test
// opens and closes it.
fs::path held_pipe(const fs::path& folder) {
  return folder / "held";
}
fs::path go_pipe(const fs::path& folder) {
  return folder / "go";
}

fs::path fd_path(int fd) {
  std::error_code ec;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
}

// In the child: the save of `record` stops once, at the sync of its temporary file.
int hold_once(int fd, const fs::path& folder, const fs::path& record) {
  static std::atomic<bool> done{false};
  if (done.load()) return 0;
  const fs::path synced = fd_path(fd);
  std::error_code ec;
  if (synced.parent_path() != fs::weakly_canonical(record.parent_path(), ec)) return 0;
  const std::string name = synced.filename().string();
  if (!name.starts_with(record.filename().string() + ".")) return 0;
  if (done.exchange(true)) return 0;
  const int held = ::open(held_pipe(folder).c_str(), O_WRONLY | O_CLOEXEC);  // the test reads
  if (held < 0) return 0;
  const bool told = ::write(held, "h", 1) == 1;
  ::close(held);
  if (!told) return 0;
  const int go = ::open(go_pipe(folder).c_str(), O_RDONLY | O_CLOEXEC);  // the test lets go
  if (go < 0) return 0;
  char c;
  while (::read(go, &c, 1) > 0) {
  }
  ::close(go);
  return 0;
}

}  // namespace

HeldSave::HeldSave(const fs::path& folder, const fs::path& record) : folder_(folder) {
  fs::create_directories(folder_);
  for (const fs::path& pipe : {held_pipe(folder_), go_pipe(folder_)})
    if (::mkfifo(pipe.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + pipe.string());
  write_text(folder_ / "record", record.string());
}

HeldSave::~HeldSave() {
  release();
}

std::map<std::string, std::string> HeldSave::env() const {
  return {{kVariable, folder_.string()}};
}

bool HeldSave::wait_until_held(const std::function<bool()>& child_ended) {
  const int fd = ::open(held_pipe(folder_).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // Until a writer has come, a reader of a pipe sees neither data nor a hang-up.
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
      char c;
      held_ = ::read(fd, &c, 1) == 1;
      break;
    }
    if (child_ended()) break;
  }
  ::close(fd);
  return held_;
}

void HeldSave::release() {
  if (!held_) return;
  held_ = false;
  // The child opens its end right after it said it stopped; one that died meanwhile never
  // will, and is not waited for past a minute.
  for (int tries = 0; tries < 12'000; ++tries) {
    const int fd = ::open(go_pipe(folder_).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return;
    }
    if (errno != ENXIO) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool record_key_held(const fs::path& record) {
  auto free = core::try_lock_key(core::shared_lock_file("records"), core::file_lock_key(record));
  if (!free) throw std::runtime_error("the records lock file: " + std::string(free.error()));
  return !free->has_value();
}

void hold_save_from_environment() {
  const char* folder = std::getenv(kVariable);
  if (!folder || !*folder) return;
  const fs::path where = folder;
  const fs::path record = read_text(where / "record");
  // For the whole run: the save is held once, and every other sync passes.
  new ScopedFsyncHook([where, record](int fd) { return hold_once(fd, where, record); });
}

}  // namespace vorn::test
