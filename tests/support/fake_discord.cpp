/*
 * An acceptor thread takes connections on a Unix socket and gives each its own worker, which reads
 * frames, records them and answers as the mode says. A frame is an 8-byte header, holding op and
 * payload length, followed by JSON. The threads poll in 50 ms steps so that they notice stopping_,
 * and tests follow progress through frames_ and closed_, both guarded by m_.
 */
#include "support/fake_discord.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace vorn::test {
namespace {

// Reads exactly n bytes, looking up every 50 ms whether the server is stopping.
bool read_exact(int fd, char* out, std::size_t n, const std::atomic<bool>& stopping) {
  std::size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, 50);
    if (stopping.load()) return false;
    // Covers a poll that timed out as well as one cut short by a signal; both just try again.
    if (ready <= 0) continue;
    ssize_t r = ::recv(fd, out + got, n - got, 0);
    // Zero means that the client closed the connection, so a frame cut off halfway is never
    // recorded.
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

void write_frame(int fd, std::uint32_t op, const nlohmann::json& body) {
  const std::string payload = body.dump();
  std::string bytes(8, '\0');
  const std::uint32_t len = static_cast<std::uint32_t>(payload.size());
  // Both numbers go out with the low byte first whatever the host's byte order: a length of 300
  // (0x12C) is sent as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<char>((op >> (8 * i)) & 0xFF);
    bytes[4 + i] = static_cast<char>((len >> (8 * i)) & 0xFF);
  }
  bytes += payload;
  (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

std::uint32_t get_u32(const char* p) {
  std::uint32_t v = 0;
  // Without the unsigned cast a byte such as 0xFF could be sign-extended and overwrite the higher
  // bytes.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

}  // namespace

FakeDiscord::FakeDiscord(std::filesystem::path socket_path, Mode mode)
    : path_(std::move(socket_path)), mode_(mode) {
  std::filesystem::create_directories(path_.parent_path());
  // bind fails on a path that already exists, so a socket file left by an earlier run has to go
  // first.
  std::filesystem::remove(path_);
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string name = path_.string();
  // A name as long as sun_path would leave no room for the closing zero that the copy below
  // includes.
  if (listen_fd_ < 0 || name.size() >= sizeof(addr.sun_path))
    throw std::runtime_error("fake discord: socket");
  std::memcpy(addr.sun_path, name.c_str(), name.size() + 1);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(listen_fd_, 16) != 0)
    throw std::runtime_error("fake discord: bind " + name + ": " + std::strerror(errno));
  // Started last, once the socket is listening, so a client can connect as soon as the constructor
  // returns.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeDiscord::~FakeDiscord() {
  stopping_.store(true);
  // The acceptor is joined first because it is what adds workers; after that the list can no
  // longer grow and each worker can be joined.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(workers_mutex_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
  ::close(listen_fd_);
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

void FakeDiscord::accept_loop() {
  while (!stopping_.load()) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int connection = ++connections_;
    std::lock_guard lock(workers_mutex_);
    workers_.emplace_back([this, fd, connection] { serve(fd, connection); });
  }
}

void FakeDiscord::serve(int fd, int connection) {
  while (true) {
    char header[8];
    if (!read_exact(fd, header, sizeof(header), stopping_)) break;
    std::string payload(get_u32(header + 4), '\0');
    if (!read_exact(fd, payload.data(), payload.size(), stopping_)) break;
    Frame frame{connection, get_u32(header), nlohmann::json::parse(payload, nullptr, false)};
    // Recorded before any reply is sent, so a client that has its answer can already find the
    // frame in frames(). Close frames (op 2) and those of Silent mode are recorded too.
    record(frame);
    if (frame.op == 2) break;
    if (mode_ == Mode::Silent) continue;
    if (frame.op == 0) {
      write_frame(fd, 1, {{"cmd", "DISPATCH"}, {"evt", "READY"}, {"data", {{"v", 1}}}});
      // Only connection 1 is dropped, so a client that reconnects gets normal service.
      if (mode_ == Mode::DropAfterHandshake && connection == 1) break;
    } else if (frame.op == 1) {
      // Echoes the nonce, by which a client can match the reply to its command, and the activity
      // as data, or null when the command had none.
      write_frame(
          fd, 1,
          {{"cmd", frame.body.value("cmd", "")},
           {"evt", nullptr},
           {"data",
            frame.body.value("args", nlohmann::json::object()).value("activity", nlohmann::json())},
           {"nonce", frame.body.value("nonce", "")}});
    }
  }
  ::close(fd);
  {
    // Counted after the descriptor is closed, whichever side ended the connection.
    std::lock_guard lock(m_);
    ++closed_;
  }
  cv_.notify_all();
}

void FakeDiscord::record(Frame frame) {
  {
    std::lock_guard lock(m_);
    frames_.push_back(std::move(frame));
  }
  cv_.notify_all();
}

std::vector<FakeDiscord::Frame> FakeDiscord::frames() const {
  std::lock_guard lock(m_);
  return frames_;
}

std::vector<FakeDiscord::Frame> FakeDiscord::commands() const {
  std::vector<Frame> out;
  for (auto& f : frames())
    if (f.op == 1) out.push_back(f);
  return out;
}

bool FakeDiscord::wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_);
  return cv_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
}

bool FakeDiscord::wait_for_closed(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_);
  return cv_.wait_for(lock, timeout, [&] { return closed_ >= count; });
}

}  // namespace vorn::test
