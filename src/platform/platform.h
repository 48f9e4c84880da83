#pragma once
// The operating-system services the launcher uses, behind one small interface. The Linux
// implementation lives in linux/; every call honours the environment (XDG variables, HOME and
// the VORN_* seams) at the time of the call, so tests can relocate everything.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace vorn::platform {

namespace fs = std::filesystem;

// ---- Known folders ----
fs::path home_dir();                               // $HOME
fs::path roaming_data_dir();                       // $XDG_DATA_HOME or ~/.local/share
fs::path local_data_dir();                         // $XDG_CACHE_HOME or ~/.cache
fs::path config_dir();                             // $XDG_CONFIG_HOME or ~/.config
fs::path documents_dir();                          // xdg-user-dirs, else ~/Documents
fs::path downloads_dir();                          // xdg-user-dirs, else ~/Downloads
fs::path desktop_dir();                            // xdg-user-dirs, else ~/Desktop
fs::path executable_path();                        // /proc/self/exe
std::optional<std::string> env(const char* name);  // unset or empty: nullopt
// The launcher's own per-user folder ($XDG_CONFIG_HOME/de-radarede): key file and per-user
// values live here, outside every data root.
fs::path launcher_config_dir();
// The value of `key` (e.g. "XDG_DOCUMENTS_DIR") in a user-dirs.dirs text; the last line wins.
std::optional<fs::path> parse_user_dirs(std::string_view text, std::string_view key,
                                        const fs::path& home);

// ---- Volumes ----
struct VolumeInfo {
  std::uint64_t free_bytes = 0;  // available to this user
  std::uint64_t total_bytes = 0;
  std::uint64_t volume_id = 0;  // the file system's identity (st_dev); same id = same volume
};
// For a path that does not exist yet, its nearest existing ancestor is asked.
Result<VolumeInfo> volume_info(const fs::path& path);
// The path (or its nearest existing ancestor) lies on one of the kernel's own file systems
// (devtmpfs, proc, sysfs, cgroup, ...), which hold devices and settings rather than files; its
// mount is found in /proc/self/mountinfo by the file system's device number.
bool is_system_file_system(const fs::path& path);

// ---- Memory ----
std::uint64_t total_memory_bytes();
std::uint64_t available_memory_bytes();  // MemAvailable
// A field of a /proc/meminfo text in bytes ("MemTotal:  16 kB" gives 16384).
std::optional<std::uint64_t> meminfo_bytes(std::string_view meminfo_text, std::string_view field);

// ---- Graphics ----
// Whether a GPU render node (renderD*) in dri_dir can be opened. Without one the only OpenGL
// is a software rasteriser.
bool gpu_render_node_available(const fs::path& dri_dir = "/dev/dri");

// ---- Processes ----
struct ProcessSpec {
  fs::path program;                            // executable (absolute or found on PATH)
  std::vector<std::string> args;               // not including argv[0]
  fs::path working_dir;                        // empty: inherit
  std::map<std::string, std::string> env_set;  // added or replaced
  std::vector<std::string> env_unset;
  bool pipe_output = true;  // stdout/stderr readable through the handle; else /dev/null
  // Started and forgotten (file manager, browser): adopted by init, so never a zombie; the
  // handle has no pid and wait() answers 0 at once.
  bool detach = false;
};

// A started child. Output is read from pipes; stdin is /dev/null; no terminal (new session).
class Process {
 public:
  Process() = default;
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  ~Process();  // closes pipes; does not kill

  int pid() const { return pid_; }
  int stdout_fd() const { return out_fd_; }
  int stderr_fd() const { return err_fd_; }
  // Reads one line (without its newline) from stdout or stderr; nullopt at end of stream. A
  // line longer than kMaxLineBytes comes in pieces of that size.
  static constexpr size_t kMaxLineBytes = size_t{1} << 20;
  std::optional<std::string> read_line(bool from_stderr);
  // Waits for the exit and gives the exit code (128 + signal for a killed process; -1 when
  // there is no child to wait for).
  int wait();
  // Waits up to the time-out; nullopt when still running.
  std::optional<int> wait_for(std::chrono::milliseconds timeout);
  // SIGKILL to the child's process group (it leads one), so its helpers go too.
  void kill();

 private:
  friend Result<Process> start_process(const ProcessSpec&);
  int pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_buf_, err_buf_;
  std::optional<int> exit_code_;
};

// A start failure (no such program, bad working folder) is the system's text, e.g.
// "No such file or directory (os error 2)".
Result<Process> start_process(const ProcessSpec& spec);

// Runs to the end and collects output; kills it after the time-out ("Время ожидания истекло").
struct ProcessOutput {
  int exit_code = 0;
  std::string out;
  std::string err;
};
Result<ProcessOutput> run_process(const ProcessSpec& spec, std::chrono::milliseconds timeout);

// ---- Data protection (the account file) ----
// AES-256-GCM under a per-user key: in the Secret Service when one runs, else in a 0600 key
// file in the user's config folder (never inside a data root).
Result<std::string> protect_bytes(std::string_view plain);
Result<std::string> unprotect_bytes(std::string_view sealed);

// ---- Per-user values (stand-in for the per-user registry) ----
// A small store under the user's config folder: section + name -> text.
std::optional<std::string> user_value_get(std::string_view section, std::string_view name);
Result<void> user_value_set(std::string_view section, std::string_view name,
                            std::string_view value);
Result<void> user_value_delete(std::string_view section, std::string_view name);

// ---- Opening things (argument vectors only, never a shell string) ----
// VORN_OPENER, when set, is run instead of xdg-open / the file manager, as
// `$VORN_OPENER open|url|reveal <target>`, and waited for. Otherwise xdg-open runs detached.
Result<void> open_path(const fs::path& path);  // folder or file with its default program
Result<void> open_url(std::string_view url);   // http and https only
// What open_url accepts: "http://" or "https://" (lower case) and no control character,
// space or double quote anywhere.
bool url_openable(std::string_view url);
Result<void> reveal_file(const fs::path& path);  // file manager ShowItems, else its folder

// ---- Discord ----
// $VORN_DISCORD_IPC_DIR alone when set; else $XDG_RUNTIME_DIR with Flatpak's and Snap's app
// folders in it, then $TMPDIR, $TMP, $TEMP and /tmp; in each, discord-ipc-0..9 in order.
std::vector<fs::path> discord_ipc_candidates();

// One frame of the Discord client's local protocol: a little-endian u32 opcode, a
// little-endian u32 length, then that many bytes of JSON.
struct DiscordFrame {
  std::uint32_t op = 0;
  std::string payload;
};

// A connection to the Discord client's socket. Every call is bounded by its time-out, so a
// client that accepts and then stays silent never holds its caller.
class DiscordIpc {
 public:
  DiscordIpc() = default;
  explicit DiscordIpc(int fd) : fd_(fd) {}
  DiscordIpc(DiscordIpc&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  DiscordIpc& operator=(DiscordIpc&& other) noexcept;
  ~DiscordIpc() { close(); }

  bool is_open() const { return fd_ >= 0; }
  Result<void> send(const DiscordFrame& frame, std::chrono::milliseconds timeout);
  Result<DiscordFrame> receive(std::chrono::milliseconds timeout);
  void close();

 private:
  int fd_ = -1;
};

// The first candidate socket that accepts a connection, all attempts within the time-out.
Result<DiscordIpc> discord_ipc_connect(std::chrono::milliseconds timeout);

// ---- Identity ----
std::string host_name();
std::string user_name();

}  // namespace vorn::platform
