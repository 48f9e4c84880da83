#pragma once
// Runs commands the two ways a check is made: in this process through the dispatcher, or
// through the build's vorn-cmd harness in a child process that sees the same temporary home
// (its HOME, XDG folders and VORN_* seams come from this process's environment).
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "launcher/commands/dispatch.h"

namespace vorn::test {

enum class Through { Dispatcher, Harness };
inline std::ostream& operator<<(std::ostream& os, Through t) {
  return os << (t == Through::Dispatcher ? "Dispatcher" : "Harness");
}

#ifdef VORN_BINARY_DIR
inline std::filesystem::path vorn_cmd_path() {
  return std::filesystem::path(VORN_BINARY_DIR) / "vorn-cmd";
}
#endif

// One command, `args` as JSON text; the answer as the dispatcher gives it.
cmd::Answer run_command(Through through, AppHandle& app, const std::filesystem::path& vorn_cmd,
                        std::string_view name, std::string_view args = "{}");

// One command through vorn-cmd with these variables added to its environment.
cmd::Answer run_harness_command(const std::filesystem::path& vorn_cmd, std::string_view name,
                                std::string_view args,
                                const std::map<std::string, std::string>& env);

// vorn-cmd --script with these steps ("call NAME JSON", "start ...", "wait-event NAME",
// "wait"): the answers in order (ok/err lines parsed), the events as "name payload" lines.
struct ScriptRun {
  int exit_code = 0;
  std::vector<cmd::Answer> answers;
  std::vector<std::string> events;
  std::string errors;  // what the harness said on stderr besides the events
};
ScriptRun run_harness_script(const std::filesystem::path& vorn_cmd,
                             const std::vector<std::string>& steps,
                             const std::filesystem::path& work_dir);

}  // namespace vorn::test
