// Where the Discord client listens for rich-presence connections, and its framed protocol
// over that Unix socket.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace vorn::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A frame larger than this is no presence reply; the connection is dropped instead.
constexpr std::uint32_t kMaxFramePayload = 1u << 20;

// Gives text such as "No such file or directory (os error 2)"; callers pass errno in before
// another call can change it.
std::string errno_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::string timed_out_text() {
  return errno_text(ETIMEDOUT);
}

// Waits for the socket to be ready until the deadline; false with the reason when it is not.
Result<void> wait_ready(int fd, short events, Clock::time_point deadline) {
  // The time left is computed again on each round, so a wait cut short by a signal does not start
  // the full timeout over.
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Must come before poll, which would take a negative timeout as "wait forever". Less than a
    // whole millisecond rounds down to 0 and counts as timed out.
    if (left <= 0) return fail(timed_out_text());
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno_text(errno));
    if (n == 0) return fail(timed_out_text());
    // A hang-up or socket error also wakes poll and counts as ready here; the caller's next recv
    // or send then reports what happened.
    return {};
  }
}

// Fills all of `size` or fails, since a stream socket may hand over a frame in pieces. The
// deadline covers the whole read, not each piece, and a size of 0 succeeds without touching the
// socket.
Result<void> read_exact(int fd, char* out, std::size_t size, Clock::time_point deadline) {
  std::size_t got = 0;
  while (got < size) {
    TRY(wait_ready(fd, POLLIN, deadline));
    const ssize_t n = ::recv(fd, out + got, size - got, 0);
    if (n == 0) return fail("Discord закрыл соединение");
    if (n < 0) {
      // The socket is non-blocking, so recv can find nothing even after poll reported it ready; go
      // back to waiting.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return fail(errno_text(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  return {};
}

// Lowest byte first, whatever the host's byte order: 258 (0x0102) is written as 02 01 00 00.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t get_u32(const char* p) {
  std::uint32_t v = 0;
  // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
  // higher bits.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// On success the caller owns the returned descriptor; on failure it has been closed here.
Result<int> connect_one(const fs::path& path, std::chrono::milliseconds timeout) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string name = path.string();
  // The path must leave room for its terminating zero, which the copy below includes; a longer one
  // is refused, not cut short.
  if (name.size() >= sizeof(addr.sun_path)) return fail(errno_text(ENAMETOOLONG));
  std::memcpy(addr.sun_path, name.c_str(), name.size() + 1);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(errno_text(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) return fd;
  // Saved at once, because the wait and the close below can overwrite errno.
  const int err = errno;
  if (err == EINPROGRESS || err == EAGAIN) {
    // A full listen queue: wait a little for room, as a TCP connect would.
    if (auto ready = wait_ready(fd, POLLOUT, Clock::now() + timeout); ready) {
      int so_error = 0;
      socklen_t len = sizeof(so_error);
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) == 0 && so_error == 0) return fd;
    }
  }
  ::close(fd);
  return fail(errno_text(err));
}

}  // namespace

// Lists the socket paths to try, in order of preference, without checking that they exist.
// VORN_DISCORD_IPC_DIR replaces the usual folders altogether, so nothing outside it is tried.
std::vector<fs::path> discord_ipc_candidates() {
  std::vector<fs::path> dirs;
  if (auto d = env("VORN_DISCORD_IPC_DIR")) {
    dirs.push_back(*d);
  } else {
    if (auto run = env("XDG_RUNTIME_DIR")) {
      const fs::path base = *run;
      dirs = {base, base / "app/com.discordapp.Discord", base / "snap.discord"};
    }
    for (const char* name : {"TMPDIR", "TMP", "TEMP"})
      if (auto tmp = env(name)) dirs.emplace_back(*tmp);
    dirs.emplace_back("/tmp");
  }
  std::vector<fs::path> unique;
  for (auto& dir : dirs) {
    fs::path clean = dir.lexically_normal();
    // A trailing slash survives normalization as an empty file name. Dropping it turns "/tmp/"
    // from TMPDIR into "/tmp", so the duplicate check matches it with the default; the root "/"
    // stays as it is.
    if (!clean.has_filename() && clean != clean.root_path()) clean = clean.parent_path();
    if (std::find(unique.begin(), unique.end(), clean) == unique.end()) unique.push_back(clean);
  }
  std::vector<fs::path> out;
  for (const auto& dir : unique)
    for (int i = 0; i < 10; ++i) out.push_back(dir / ("discord-ipc-" + std::to_string(i)));
  return out;
}

DiscordIpc& DiscordIpc::operator=(DiscordIpc&& other) noexcept {
  // Without this check, assigning an object to itself would close its own connection.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void DiscordIpc::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<void> DiscordIpc::send(const DiscordFrame& frame, std::chrono::milliseconds timeout) {
  if (fd_ < 0) return fail(errno_text(EBADF));
  std::string bytes;
  bytes.reserve(8 + frame.payload.size());
  put_u32(bytes, frame.op);
  // The header is 8 bytes, the op and then the payload's length, and the length does not count the
  // header.
  put_u32(bytes, static_cast<std::uint32_t>(frame.payload.size()));
  bytes += frame.payload;
  const auto deadline = Clock::now() + timeout;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    TRY(wait_ready(fd_, POLLOUT, deadline));
    // MSG_NOSIGNAL makes a connection closed by the other side come back as an EPIPE error instead
    // of a SIGPIPE that could end the process.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return fail(errno_text(errno));
    }
    sent += static_cast<std::size_t>(n);
  }
  return {};
}

Result<DiscordFrame> DiscordIpc::receive(std::chrono::milliseconds timeout) {
  if (fd_ < 0) return fail(errno_text(EBADF));
  // One deadline for header and payload together, so a slow header leaves less time for the rest.
  const auto deadline = Clock::now() + timeout;
  char header[8];
  TRY(read_exact(fd_, header, sizeof(header), deadline));
  DiscordFrame frame;
  frame.op = get_u32(header);
  const std::uint32_t length = get_u32(header + 4);
  // Checked before the resize, so a length taken from the socket cannot ask for more than 1 MiB of
  // memory.
  if (length > kMaxFramePayload) return fail("слишком длинный ответ Discord");
  frame.payload.resize(length);
  TRY(read_exact(fd_, frame.payload.data(), length, deadline));
  return frame;
}

Result<DiscordIpc> discord_ipc_connect(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string last = errno_text(ENOENT);
  for (const auto& path : discord_ipc_candidates()) {
    // The candidates share one timeout: each gets what the earlier ones left, and the first that
    // accepts wins.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return fail(timed_out_text());
    auto fd = connect_one(path, left);
    if (fd) return DiscordIpc(*fd);
    last = fd.error();
  }
  return fail(last);
}

}  // namespace vorn::platform
