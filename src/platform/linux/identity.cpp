// Who and where we run: the computer's and the user's names.
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include "platform/platform.h"

namespace vorn::platform {

std::string host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::string user_name() {
  if (auto u = env("USER")) return *u;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
  return {};
}

}  // namespace vorn::platform
