#include "core/result.h"

#include <cstring>

namespace vorn {

std::string io_error_text(int err) {
  char buf[256];
  // GNU strerror_r returns the message, possibly not in buf.
  const char* msg = strerror_r(err, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

}  // namespace vorn
