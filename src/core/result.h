#pragma once
// One way for a fallible function to answer: its value, or an error. The error is the
// player-facing text and the kind of failure; code decides by the kind, never by the words.
#include <cerrno>
#include <concepts>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

namespace vorn {

enum class ErrorKind : std::uint8_t {
  Other,
  Cancelled,     // the job's cancel rose: "Отменено"
  NotFound,      // the thing asked for does not exist there
  HttpStatus,    // a server answered with a non-success status (http_status() names it)
  Network,       // no complete answer came: the connection, the time-out, the transfer
  Io,            // the file system: the system's own text and the errno
  Checksum,      // a file arrived, but not as listed (its hash or its size)
  Busy,          // refused because something else holds it right now
  InvalidInput,  // a document, an argument or a name that does not read as it must
};

// The error of a Result. It is its text wherever a string is expected (printed, joined,
// stored), so a plain `fail("text")` is kind Other, and an error passed on keeps its kind, also
// with words around it (`"Maven GET " + url + ": " + error`). A std::string becomes an error
// only when asked, so `ok ? text : r.error()` is a text (of a const r: std::string(e)). It does
// not compare equal to a string: code decides by the kind, and a test that means the words
// shown compares text().
class Error : public std::string {
 public:
  Error() = default;
  explicit Error(std::string text) : std::string(std::move(text)) {}
  Error(const char* text) : std::string(text) {}  // NOLINT: `ok ? "words" : r.error()` reads on
  Error(ErrorKind kind, std::string text, long http_status = 0)
      : std::string(std::move(text)), kind_(kind), http_status_(http_status) {}

  ErrorKind kind() const { return kind_; }
  bool is(ErrorKind kind) const { return kind_ == kind; }
  // The answer's status for kind HttpStatus, else 0.
  long http_status() const { return http_status_; }
  const std::string& text() const { return *this; }
  // The same failure under other words.
  Error reworded(std::string text) const { return Error(kind_, std::move(text), http_status_); }

 private:
  ErrorKind kind_ = ErrorKind::Other;
  long http_status_ = 0;
};

// Two errors compare by their words, as they always have (tests compare whole results); code
// that decides asks kind().
bool operator==(const Error& left, const Error& right);
// No decision by wording: an error against a text does not compile. Compare kind(), or text()
// where the words shown are the point. (A template, so that nothing converts to an Error on
// the way: `view == ".."` stays the string view's own comparison.)
template <class S>
concept ErrorComparedText =
    !std::same_as<std::remove_cvref_t<S>, Error> && std::convertible_to<const S&, std::string_view>;
template <std::same_as<Error> E, ErrorComparedText S>
bool operator==(const E& error, const S& text) = delete;

// Words joined to an error keep its kind (of the left one, when both are errors of a kind).
Error operator+(const Error& error, const char* more);
Error operator+(const Error& error, const std::string& more);
Error operator+(const Error& error, std::string&& more);
Error operator+(const char* words, const Error& error);
Error operator+(const std::string& words, const Error& error);
Error operator+(std::string&& words, const Error& error);
Error operator+(const Error& left, const Error& right);

// For test output: the text, with its kind when it has one.
void PrintTo(const Error& error, std::ostream* os);

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error error) {
  return std::unexpected<Error>(std::move(error));
}
inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected<Error>(Error(std::move(text)));
}
inline std::unexpected<Error> fail(const char* text) {
  return std::unexpected<Error>(Error(text));
}
inline std::unexpected<Error> fail(ErrorKind kind, std::string text) {
  return std::unexpected<Error>(Error(kind, std::move(text)));
}

// "No such file or directory (os error 2)": the system message and the errno, kind Io.
Error io_error_text(int err);
inline Error io_error_text(const std::error_code& ec) {
  return io_error_text(ec.value());
}
inline Error last_io_error_text() {
  return io_error_text(errno);
}

namespace detail {
template <class T, class E>
T take_value(std::expected<T, E>&& r) {
  return std::move(r).value();
}
template <class E>
void take_value(std::expected<void, E>&&) {}
}  // namespace detail

}  // namespace vorn

// Propagates the error of a Result (its kind with it), else yields its value (void for
// Result<void>).
#define TRY(...)                                                                          \
  ({                                                                                      \
    auto vorn_try_r_ = (__VA_ARGS__);                                                     \
    if (!vorn_try_r_.has_value()) return std::unexpected(std::move(vorn_try_r_).error()); \
    ::vorn::detail::take_value(std::move(vorn_try_r_));                                   \
  })
