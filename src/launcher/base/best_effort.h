#pragma once
// A step whose failure loses only a nicety (a cache, a record, a tidy-up): the work goes on,
// and the launcher log says once what was not done and why.
#include <string_view>

#include "core/result.h"

namespace vorn {

// Logs "Не получилось: <what>: <error>".
void log_best_effort_failure(std::string_view what, const Error& error);

// True when the step succeeded; on failure the log has its one line.
template <class T>
bool best_effort(const Result<T>& result, std::string_view what) {
  if (result) return true;
  log_best_effort_failure(what, result.error());
  return false;
}

}  // namespace vorn
