/*
 * Defines the one process-wide cancel flag, which starts out lowered.
 */
#include "launcher/base/operation_cancel.h"

namespace vorn {

std::atomic<bool> operation_cancel_requested{false};

}  // namespace vorn
