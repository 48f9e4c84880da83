#pragma once
// Lets a frequent event through at most once per interval (progress reports from hot loops).
#include <atomic>
#include <chrono>

namespace vorn::core {

class Throttle {
 public:
  explicit Throttle(std::chrono::milliseconds interval = std::chrono::milliseconds(100))
      : interval_(interval) {}

  // True at most once per interval, from any thread; the first call is always due.
  bool due() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    auto last = last_.load(std::memory_order_relaxed);
    const auto step =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval_).count();
    if (last != kNever && now - last < step) return false;
    return last_.compare_exchange_strong(last, now, std::memory_order_relaxed);
  }
  void reset() { last_.store(kNever, std::memory_order_relaxed); }

 private:
  static constexpr std::chrono::steady_clock::rep kNever = -1;
  std::chrono::milliseconds interval_;
  std::atomic<std::chrono::steady_clock::rep> last_{kNever};
};

}  // namespace vorn::core
