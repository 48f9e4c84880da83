/*
 * Builds one line from a fault message and the calling thread's name, then passes it to the
 * installed writer, or to stderr when there is none.
 */
#include "core/fault.h"

#include <pthread.h>

#include <cstdio>
#include <mutex>

namespace vorn::core {
namespace {
std::mutex g_mutex;
std::function<void(const std::string&)>& writer() {
  // Never freed, so a fault reported during static destruction still finds a live object.
  static auto* w = new std::function<void(const std::string&)>();
  return *w;
}
}  // namespace

void set_fault_writer(std::function<void(const std::string&)> w) {
  std::lock_guard lock(g_mutex);
  writer() = std::move(w);
}

std::string current_thread_name() {
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0')
    return "без имени";
  return name;
}

void report_fault(std::string_view message) {
  std::string line =
      "Сбой лаунчера в потоке «" + current_thread_name() + "»: " + std::string(message);
  std::function<void(const std::string&)> w;
  {
    // Only the copy happens under the lock: the writer may call set_fault_writer without
    // deadlocking, but a replaced writer can still be running.
    std::lock_guard lock(g_mutex);
    w = writer();
  }
  if (w)
    w(line);
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace vorn::core
