#pragma once
// The panic hook's seam: faults caught at a boundary (a command body that threw, a task that
// ended abnormally) are written by whoever installed the writer (the launcher log).
#include <functional>
#include <string>
#include <string_view>

namespace vorn::core {

// The writer receives the whole line text: "Сбой лаунчера в потоке «name»: message".
void set_fault_writer(std::function<void(const std::string&)> writer);

// The current thread's name, or "без имени".
std::string current_thread_name();

// Builds the line for the current thread and hands it to the writer (stderr when none).
void report_fault(std::string_view message);

}  // namespace vorn::core
