#pragma once
// Whole writes on a file descriptor, retried over short writes and interrupts.
#include <string_view>

namespace vorn::core {

// False with errno set when the write failed.
bool write_all(int fd, std::string_view bytes);

}  // namespace vorn::core
