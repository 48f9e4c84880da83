/*
 * Builds new errors out of old ones and words: the joining operators concatenate the texts and
 * pass through one helper, so the kind and HTTP status of the source error survive. Comparison,
 * test output and the conversion of an errno value sit beside them.
 */
#include "core/result.h"

#include <cstring>
#include <ostream>

namespace vorn {

namespace {

Error joined(const Error& error, std::string text) {
  return error.reworded(std::move(text));
}

const char* kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Other:
      return "other";
    case ErrorKind::Cancelled:
      return "cancelled";
    case ErrorKind::NotFound:
      return "not found";
    case ErrorKind::HttpStatus:
      return "HTTP status";
    case ErrorKind::Network:
      return "network";
    case ErrorKind::Io:
      return "I/O";
    case ErrorKind::Checksum:
      return "checksum";
    case ErrorKind::Busy:
      return "busy";
    case ErrorKind::InvalidInput:
      return "invalid input";
  }
  // Reached only by a value outside the enumerators; with no default label, compilers can warn
  // when a new kind has no case.
  return "?";
}

}  // namespace

bool operator==(const Error& left, const Error& right) {
  // text() gives plain string references, which selects std::string's comparison instead of
  // calling this operator again.
  return left.text() == right.text();
}

Error operator+(const Error& error, const char* more) {
  return joined(error, error.text() + more);
}
Error operator+(const Error& error, const std::string& more) {
  return joined(error, error.text() + more);
}
Error operator+(const Error& error, std::string&& more) {
  return joined(error, error.text() + std::move(more));
}
Error operator+(const char* words, const Error& error) {
  return joined(error, words + error.text());
}
Error operator+(const std::string& words, const Error& error) {
  return joined(error, words + error.text());
}
Error operator+(std::string&& words, const Error& error) {
  return joined(error, std::move(words) + error.text());
}
Error operator+(const Error& left, const Error& right) {
  // An Other on the left yields to the right one: Other "a: " plus Network "b" gives Network "a:
  // b".
  const Error& kind = left.is(ErrorKind::Other) ? right : left;
  return joined(kind, left.text() + right.text());
}

void PrintTo(const Error& error, std::ostream* os) {
  *os << '"' << error.text() << '"';
  if (!error.is(ErrorKind::Other)) *os << " (" << kind_name(error.kind()) << ")";
}

Error io_error_text(int err) {
  char buf[256];
  // GNU strerror_r returns the message, possibly not in buf.
  const char* msg = strerror_r(err, buf, sizeof buf);
  return Error(ErrorKind::Io, std::string(msg) + " (os error " + std::to_string(err) + ")");
}

}  // namespace vorn
