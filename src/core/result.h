#pragma once
// One way for a fallible function to answer: its value, or the player-facing error text.
#include <cerrno>
#include <expected>
#include <string>
#include <system_error>
#include <utility>

namespace vorn {

template <class T = void>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

// "No such file or directory (os error 2)": the system message and the errno.
std::string io_error_text(int err);
inline std::string io_error_text(const std::error_code& ec) {
  return io_error_text(ec.value());
}
inline std::string last_io_error_text() {
  return io_error_text(errno);
}

namespace detail {
template <class T>
T take_value(std::expected<T, std::string>&& r) {
  return std::move(r).value();
}
inline void take_value(std::expected<void, std::string>&&) {}
}  // namespace detail

}  // namespace vorn

// Propagates the error of a Result, else yields its value (void for Result<void>).
#define TRY(...)                                                           \
  ({                                                                       \
    auto vorn_try_r_ = (__VA_ARGS__);                                      \
    if (!vorn_try_r_.has_value())                                          \
      return std::unexpected<std::string>(std::move(vorn_try_r_).error()); \
    ::vorn::detail::take_value(std::move(vorn_try_r_));                    \
  })
