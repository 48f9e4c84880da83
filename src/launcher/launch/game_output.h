#pragma once
// What a running game writes: each line into the launcher log behind "[MC <name> stdout] " or
// " stderr] ", the last 4000 lines kept for the crash doctor, and the known start-up lines
// turned into "progress.game.*" keys on the console progress bus.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"

namespace vorn {

namespace platform {
class Process;
}

struct OutputLine {
  bool from_stderr = false;
  std::string text;
};

// One ring of the last lines of both streams, in arrival order. A line keeps its first 8 KiB
// (the log has it whole), so a game printing endless lines never fills the launcher's memory.
class OutputTail {
 public:
  static constexpr std::size_t kCapacity = 4000;
  static constexpr std::size_t kLineBytes = 8192;
  void push(bool from_stderr, std::string text);
  std::vector<OutputLine> lines() const;
  std::size_t size() const;

 private:
  mutable std::mutex m_;
  std::deque<OutputLine> lines_;
};

struct StartupStep {
  std::string key;  // "progress.game.*"
  nlohmann::json params;
};

// The start-up progress of one game: each key at most once; over after "progress.game.window"
// (the first atlas line, or a line arriving 60 s after the start).
class StartupProgress {
 public:
  explicit StartupProgress(
      std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now())
      : started_(started) {}
  // The steps this line completes, in table order; nothing once the start-up is over.
  std::vector<StartupStep> on_line(
      std::string_view line,
      std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  bool over() const { return over_; }
  bool any_line() const { return any_line_; }

 private:
  std::chrono::steady_clock::time_point started_;
  std::vector<std::string> seen_;
  bool over_ = false;
  bool any_line_ = false;
};

// Replaces bytes that are not UTF-8 with U+FFFD, so one bad byte never stops the log.
std::string sanitize_utf8(std::string_view bytes);

// Shared between a game's two readers and its exit watcher.
struct GameOutput {
  std::string log_name;  // the instance name in the prefix
  OutputTail tail;
  std::mutex m;
  std::condition_variable cv;
  int readers_done = 0;
  StartupProgress progress;
  bool progress_cleared = false;

  // Clears the progress strip once, when the start-up is over or the game has ended.
  void finish_progress(AppHandle& app);
  // Waits until both readers reached the end of their stream, at most the time-out.
  bool wait_readers(std::chrono::milliseconds timeout);
};

// Reads one stream of the process to its end (runs on its own thread).
void read_game_stream(AppHandle& app, std::shared_ptr<platform::Process> process,
                      std::shared_ptr<GameOutput> output, bool from_stderr);

}  // namespace vorn
