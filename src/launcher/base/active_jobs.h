#pragma once
// Long jobs that write into the game folder or the launcher's folders (a version install, an
// import, a pack export) mark themselves here while they run, so that the launcher's
// self-update never ends the process in the middle of one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// Marks a job active for the lifetime of the scope.
class ActiveJob {
 public:
  explicit ActiveJob(std::string_view label);
  ~ActiveJob();
  ActiveJob(const ActiveJob&) = delete;
  ActiveJob& operator=(const ActiveJob&) = delete;

 private:
  std::uint64_t id_;
};

// The label of the earliest-started job still active, or nothing.
std::optional<std::string> active_job_label();

}  // namespace vorn
