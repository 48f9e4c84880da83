// Child processes: fork + execve with argument vectors (never a shell), a new session, stdin
// from /dev/null and piped output. Start failures come back to the parent through a
// close-on-exec status pipe, so "no such program" and "bad working folder" are errors here.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "core/fs_util.h"
#include "platform/linux/linux_util.h"
#include "platform/platform.h"

extern char** environ;

namespace vorn::platform {

using detail::close_fd;

namespace {

std::optional<int> decode_status(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return std::nullopt;
}

// Waits for the child to end and discards its status.
void reap(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
}

bool is_executable_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The program as execve wants it: a name without a slash is looked up on PATH (the child's
// PATH when the caller sets one); a relative path is taken from our working folder, not the
// child's.
Result<fs::path> resolve_program(const ProcessSpec& spec) {
  const std::string name = spec.program.string();
  if (name.empty()) return fail(io_error_text(ENOENT));
  if (name.find('/') != std::string::npos) {
    std::error_code ec;
    fs::path abs = fs::absolute(spec.program, ec);
    if (ec) return fail(io_error_text(ec));
    return abs;
  }
  std::string path_var;
  if (auto it = spec.env_set.find("PATH"); it != spec.env_set.end())
    path_var = it->second;
  else if (auto p = env("PATH"))
    path_var = *p;
  else
    path_var = "/usr/local/bin:/usr/bin:/bin";
  int err = ENOENT;
  size_t pos = 0;
  while (pos <= path_var.size()) {
    size_t end = path_var.find(':', pos);
    if (end == std::string::npos) end = path_var.size();
    std::string dir = path_var.substr(pos, end - pos);
    pos = end + 1;
    fs::path candidate = (dir.empty() ? fs::path(".") : fs::path(dir)) / name;
    if (is_executable_file(candidate)) {
      std::error_code ec;
      return fs::absolute(candidate, ec);
    }
    if (::access(candidate.c_str(), F_OK) == 0) err = EACCES;
  }
  return fail(io_error_text(err));
}

std::vector<std::string> build_env(const ProcessSpec& spec) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    std::string key(kv.substr(0, kv.find('=')));
    if (spec.env_set.contains(key)) continue;
    bool removed = false;
    for (const auto& u : spec.env_unset) removed = removed || u == key;
    if (!removed) out.emplace_back(kv);
  }
  for (const auto& [k, v] : spec.env_set) out.push_back(k + "=" + v);
  return out;
}

// Everything the child needs, prepared before fork: after it only async-signal-safe calls.
struct Launch {
  std::string program;
  std::vector<std::string> arg_store, env_store;
  std::vector<char*> argv, envp;
  std::string working_dir;
};

[[noreturn]] void report_and_exit(int status_fd, int err) {
  ssize_t ignored = ::write(status_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

// Runs in the child (or grandchild, when detached).
[[noreturn]] void exec_child(const Launch& l, int status_fd, int out_w, int err_w) {
  ::setsid();
  sigset_t all;
  sigemptyset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  int null_in = ::open("/dev/null", O_RDONLY);
  if (null_in < 0) report_and_exit(status_fd, errno);
  int null_out = -1;
  if (out_w < 0 || err_w < 0) {
    null_out = ::open("/dev/null", O_WRONLY);
    if (null_out < 0) report_and_exit(status_fd, errno);
  }
  if (::dup2(null_in, 0) < 0) report_and_exit(status_fd, errno);
  if (::dup2(out_w >= 0 ? out_w : null_out, 1) < 0) report_and_exit(status_fd, errno);
  if (::dup2(err_w >= 0 ? err_w : null_out, 2) < 0) report_and_exit(status_fd, errno);
    // Nothing of ours but 0..2 should survive exec.
#ifdef SYS_close_range
  ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
#endif
  if (!l.working_dir.empty() && ::chdir(l.working_dir.c_str()) != 0)
    report_and_exit(status_fd, errno);
  ::execve(l.program.c_str(), l.argv.data(), l.envp.data());
  report_and_exit(status_fd, errno);
}

}  // namespace

Process::Process(Process&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      out_fd_(std::exchange(o.out_fd_, -1)),
      err_fd_(std::exchange(o.err_fd_, -1)),
      out_buf_(std::move(o.out_buf_)),
      err_buf_(std::move(o.err_buf_)),
      exit_code_(std::exchange(o.exit_code_, std::nullopt)) {}

Process& Process::operator=(Process&& o) noexcept {
  if (this != &o) {
    // The old child goes to `old`, whose destructor closes and reaps it.
    Process old(std::move(o));
    std::swap(pid_, old.pid_);
    std::swap(out_fd_, old.out_fd_);
    std::swap(err_fd_, old.err_fd_);
    std::swap(out_buf_, old.out_buf_);
    std::swap(err_buf_, old.err_buf_);
    std::swap(exit_code_, old.exit_code_);
  }
  return *this;
}

Process::~Process() {
  close_fd(out_fd_);
  close_fd(err_fd_);
  // Not killed, but never left as a zombie either: reap it whenever it ends.
  if (pid_ > 0 && !exit_code_) {
    std::thread([pid = pid_] { reap(pid); }).detach();
  }
  pid_ = -1;
}

std::optional<std::string> Process::read_line(bool from_stderr) {
  int& fd = from_stderr ? err_fd_ : out_fd_;
  std::string& buf = from_stderr ? err_buf_ : out_buf_;
  // Each byte is looked at once, however long the line; an endless one comes in pieces.
  size_t searched = 0;
  for (;;) {
    if (size_t nl = buf.find('\n', searched); nl != std::string::npos && nl <= kMaxLineBytes) {
      std::string line = buf.substr(0, nl);
      buf.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    searched = buf.size();
    if (buf.size() >= kMaxLineBytes) {
      std::string line = buf.substr(0, kMaxLineBytes);
      buf.erase(0, kMaxLineBytes);
      return line;
    }
    if (fd < 0) {
      if (buf.empty()) return std::nullopt;
      std::string line = std::move(buf);
      buf.clear();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    char chunk[8192];
    ssize_t n = core::read_some(fd, chunk, sizeof chunk);
    if (n <= 0) {
      close_fd(fd);
      continue;
    }
    buf.append(chunk, static_cast<size_t>(n));
  }
}

int Process::wait() {
  if (exit_code_) return *exit_code_;
  if (pid_ <= 0) return -1;
  int st = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &st, 0);
    if (r == pid_) {
      if (auto code = decode_status(st)) {
        exit_code_ = code;
        return *code;
      }
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    // Reaped elsewhere (or SIGCHLD ignored): the code is lost.
    exit_code_ = -1;
    return -1;
  }
}

std::optional<int> Process::wait_for(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  auto sleep_step = std::chrono::milliseconds(1);
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      if (auto code = decode_status(st)) {
        exit_code_ = code;
        break;
      }
    } else if (r < 0 && errno != EINTR) {
      exit_code_ = -1;
      break;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                std::chrono::milliseconds(1);
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    } else {
      // Kernels without pidfd: a short, growing sleep.
      std::this_thread::sleep_for(std::min(sleep_step, left));
      sleep_step = std::min(sleep_step * 2, std::chrono::milliseconds(25));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return exit_code_;
}

void Process::kill() {
  if (pid_ <= 0 || exit_code_) return;
  // The child leads its own process group (setsid): take its helpers down with it, so none
  // of them keeps our pipes open.
  ::killpg(pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
}

Result<Process> start_process(const ProcessSpec& spec) {
  Launch l;
  l.program = TRY(resolve_program(spec)).string();
  if (!spec.working_dir.empty()) {
    std::error_code ec;
    l.working_dir = fs::absolute(spec.working_dir, ec).string();
    if (ec) return fail(io_error_text(ec));
  }
  l.arg_store.push_back(spec.program.string());
  for (const auto& a : spec.args) l.arg_store.push_back(a);
  l.env_store = build_env(spec);
  for (auto& a : l.arg_store) l.argv.push_back(a.data());
  l.argv.push_back(nullptr);
  for (auto& e : l.env_store) l.envp.push_back(e.data());
  l.envp.push_back(nullptr);

  int status[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int* fd : {&status[0], &status[1], &out[0], &out[1], &err[0], &err[1]}) close_fd(*fd);
  };
  if (::pipe2(status, O_CLOEXEC) != 0) return fail(last_io_error_text());
  const bool piped = spec.pipe_output && !spec.detach;
  if (piped && (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)) {
    int e = errno;
    close_all();
    return fail(io_error_text(e));
  }

  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    close_all();
    return fail(io_error_text(e));
  }
  if (pid == 0) {
    if (spec.detach) {
      // Double fork: the grandchild is adopted by init, so nobody has to reap it.
      pid_t g = ::fork();
      if (g < 0) report_and_exit(status[1], errno);
      if (g > 0) ::_exit(0);
    }
    exec_child(l, status[1], out[1], err[1]);
  }

  close_fd(status[1]);
  close_fd(out[1]);
  close_fd(err[1]);
  int child_err = 0;
  ssize_t n = core::read_some(status[0], &child_err, sizeof child_err);
  close_fd(status[0]);

  Process proc;
  if (spec.detach) {
    reap(pid);
    proc.exit_code_ = 0;
  } else {
    proc.pid_ = pid;
    proc.out_fd_ = std::exchange(out[0], -1);
    proc.err_fd_ = std::exchange(err[0], -1);
  }
  if (n == static_cast<ssize_t>(sizeof child_err)) {
    proc.wait();
    return fail(io_error_text(child_err));
  }
  return proc;
}

Result<ProcessOutput> run_process(const ProcessSpec& spec, std::chrono::milliseconds timeout) {
  ProcessSpec s = spec;
  s.pipe_output = true;
  s.detach = false;
  Process p = TRY(start_process(s));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  ProcessOutput result;
  pollfd fds[2] = {{p.stdout_fd(), POLLIN, 0}, {p.stderr_fd(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  auto time_left = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return std::max<long long>(0, left.count());
  };
  auto timed_out = [&]() -> Result<ProcessOutput> {
    p.kill();
    p.wait();
    return fail("Время ожидания истекло");
  };
  // Both pipes at once: a child that fills one while we block on the other would hang.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    long long left = time_left();
    if (left == 0) return timed_out();
    int r = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1 << 30)));
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      p.kill();
      p.wait();
      return fail(io_error_text(e));
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[16384];
      ssize_t n = core::read_some(fds[i].fd, buf, sizeof buf);
      if (n > 0)
        sinks[i]->append(buf, static_cast<size_t>(n));
      else
        fds[i].fd = -1;  // the handle still owns and closes it
    }
  }
  auto code = p.wait_for(std::chrono::milliseconds(time_left()));
  if (!code) return timed_out();
  result.exit_code = *code;
  return result;
}

}  // namespace vorn::platform
