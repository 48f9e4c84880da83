#pragma once
// One cancel for every long job: the job's owner holds the flag, each stage is handed a token
// and tests it between steps (and downloads mid-transfer). A default token never cancels.
#include <atomic>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vorn::core {

// What every cancelled job answers.
inline constexpr std::string_view kCancelledText = "Отменено";

inline Error cancelled_error() {
  return Error(ErrorKind::Cancelled, std::string(kCancelledText));
}
inline std::unexpected<Error> cancelled() {
  return std::unexpected<Error>(cancelled_error());
}

class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const std::atomic<bool>& flag) : flag_(&flag) {}  // NOLINT: implicit on purpose
  // Layers that still hold a raw flag pointer (null: never cancels).
  CancelToken(const std::atomic<bool>* flag) : flag_(flag) {}  // NOLINT: implicit on purpose

  bool requested() const { return flag_ && flag_->load(std::memory_order_relaxed); }
  explicit operator bool() const { return requested(); }
  // The flag behind the token, for layers that take a raw flag pointer (may be null).
  const std::atomic<bool>* flag() const { return flag_; }

 private:
  const std::atomic<bool>* flag_ = nullptr;
};

}  // namespace vorn::core
