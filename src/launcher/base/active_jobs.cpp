/*
 * Keeps a mutex-guarded map of running jobs keyed by a growing id, so its first entry is the
 * earliest started; a job enters on construction and leaves on destruction.
 */
#include "launcher/base/active_jobs.h"

#include <map>
#include <mutex>

namespace vorn {
namespace {

std::mutex g_mutex;
std::uint64_t g_next = 0;
std::map<std::uint64_t, std::string> g_jobs;  // in start order

}  // namespace

ActiveJob::ActiveJob(std::string_view label) {
  std::lock_guard lock(g_mutex);
  id_ = ++g_next;
  g_jobs.emplace(id_, std::string(label));
}

ActiveJob::~ActiveJob() {
  std::lock_guard lock(g_mutex);
  g_jobs.erase(id_);
}

std::optional<std::string> active_job_label() {
  std::lock_guard lock(g_mutex);
  if (g_jobs.empty()) return std::nullopt;
  return g_jobs.begin()->second;
}

}  // namespace vorn
