#pragma once
// A stand-in for the Discord client's local socket: it speaks the framed protocol (handshake,
// SET_ACTIVITY and its reply, close), records every frame it receives, and can misbehave on
// cue: drop the first connection right after the handshake, or accept and never answer.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

namespace vorn::test {

class FakeDiscord {
 public:
  enum class Mode {
    Answer,              // READY for a handshake, a reply with the nonce for every command
    DropAfterHandshake,  // the first connection closes right after its READY
    Silent,              // accepts and reads, never answers
  };

  struct Frame {
    int connection = 0;  // 1 for the first accepted connection
    std::uint32_t op = 0;
    nlohmann::json body;
  };

  explicit FakeDiscord(std::filesystem::path socket_path, Mode mode = Mode::Answer);
  ~FakeDiscord();
  FakeDiscord(const FakeDiscord&) = delete;
  FakeDiscord& operator=(const FakeDiscord&) = delete;

  std::vector<Frame> frames() const;
  // The SET_ACTIVITY frames only.
  std::vector<Frame> commands() const;
  int connections() const { return connections_.load(); }
  // Waits until `count` frames arrived; false after the time-out.
  bool wait_for_frames(std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Waits until `count` connections were closed by the client or by this server.
  bool wait_for_closed(int count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  void accept_loop();
  void serve(int fd, int connection);
  void record(Frame frame);

  std::filesystem::path path_;
  Mode mode_;
  int listen_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  std::mutex workers_mutex_;

  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::vector<Frame> frames_;
  int closed_ = 0;
};

}  // namespace vorn::test
