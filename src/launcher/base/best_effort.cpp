/*
 * Writes the launcher log line for a failed optional step, joining its name and error text.
 */
#include "launcher/base/best_effort.h"

#include <string>

#include "launcher/base/launcher_log.h"

namespace vorn {

void log_best_effort_failure(std::string_view what, const Error& error) {
  launcher_log_write("Не получилось: " + std::string(what) + ": " + error.text());
}

}  // namespace vorn
