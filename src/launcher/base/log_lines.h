#pragma once
// Lines for the launcher log gathered and written in groups. Each line is still an entry of its
// own, stamped when its group is written; per-file lines of a batch go this way because the log
// opens and checks its file once per write, which costs more than a small file's download.
#include <cstddef>
#include <string>
#include <string_view>

namespace vorn {

class LogLines {
 public:
  LogLines() = default;
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;
  ~LogLines() { flush(); }

  // Written at the latest when 512 lines wait, at flush() or when this object goes away.
  void add(std::string_view line);
  void flush();

 private:
  std::string text_;
  std::size_t count_ = 0;
};

}  // namespace vorn
