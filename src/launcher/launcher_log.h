#pragma once
// The launcher log: logs/latest.log, one entry per call, each line stamped with local time.
#include <string_view>

namespace vorn {

// Appends one entry under the log lock (archiving first when the run starts or the file is full).
void launcher_log_write(std::string_view text);

// Routes faults (core::report_fault, uncaught exceptions) into the log.
void install_panic_hook();

}  // namespace vorn
