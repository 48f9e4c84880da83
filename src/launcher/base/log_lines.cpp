/*
 * Joins lines with newlines into one buffer and hands the whole buffer to launcher_log_write at
 * 512 lines or on flush.
 */
#include "launcher/base/log_lines.h"

#include "launcher/base/launcher_log.h"

namespace vorn {

namespace {
constexpr std::size_t kLinesPerWrite = 512;
}

void LogLines::add(std::string_view line) {
  text_ += line;
  text_ += '\n';
  if (++count_ == kLinesPerWrite) flush();
}

void LogLines::flush() {
  if (text_.empty()) return;
  text_.pop_back();  // the last newline
  launcher_log_write(text_);
  text_.clear();
  count_ = 0;
}

}  // namespace vorn
