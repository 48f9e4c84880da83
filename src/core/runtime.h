#pragma once
// The shared task runtime: detached tasks on a pooled thread set that grows when every
// thread is busy, so no call waits behind a long install.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace vorn::core {

// Runs fn on a pooled thread; nothing waits for it.
void spawn(std::function<void()> fn);

// File-heavy work goes through the same pool.
inline void spawn_blocking(std::function<void()> fn) {
  spawn(std::move(fn));
}

// Runs fn on the pool and waits for its result.
template <class F>
auto run_blocking(F&& fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
  auto fut = task->get_future();
  spawn([task] { (*task)(); });
  return fut.get();
}

// Waits until no task runs or waits for a thread: a process that returns from main (and so
// tears down its globals and OpenSSL) first lets every task it started end.
void wait_for_tasks();

// Number of pool threads now alive (for tests and diagnostics).
std::size_t pool_thread_count();

// A cancel flag shared between a job and its cancel command.
using CancelFlag = std::atomic<bool>;

// Raises a flag for the lifetime of a scope; releases it in every outcome.
class BusyGuard {
 public:
  // Takes the flag; false from taken() when it was already set.
  explicit BusyGuard(std::atomic<bool>& flag) : flag_(flag) {
    bool expected = false;
    taken_ = flag_.compare_exchange_strong(expected, true);
  }
  ~BusyGuard() {
    if (taken_) flag_.store(false);
  }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  bool taken() const { return taken_; }

 private:
  std::atomic<bool>& flag_;
  bool taken_ = false;
};

// A periodic timer thread: calls tick every period until stopped or destroyed.
class Ticker {
 public:
  Ticker(std::chrono::milliseconds period, std::function<void()> tick);
  ~Ticker();
  void stop();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vorn::core
