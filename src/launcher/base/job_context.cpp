/*
 * Forwards a job's progress to the console bus under the job's own phase and turns a raised cancel
 * into an error result that a stage can return.
 */
#include "launcher/base/job_context.h"

#include <utility>

#include "launcher/base/operation_cancel.h"

namespace vorn {

void JobContext::report(std::string_view key, nlohmann::json params) const {
  report(0, 1, key, std::move(params), ProgressVariant::Indeterminate);
}

void JobContext::report(std::uint32_t done, std::uint32_t total, std::string_view key,
                        nlohmann::json params, ProgressVariant variant) const {
  console_bus_emit_progress(app, phase, done, total, progress_params(key, std::move(params)),
                            variant);
}

void JobContext::clear() const {
  console_bus_clear(app);
}

Result<void> JobContext::check_cancel() const {
  if (cancel.requested()) return core::cancelled();
  return {};
}

JobContext begin_operation(AppHandle& app, std::string_view phase) {
  // Lowered before the token is handed out, since a later reset could wipe out a cancel meant for
  // this job.
  operation_cancel_requested.store(false);
  return JobContext{app, operation_cancel_token(), phase};
}

}  // namespace vorn
