/*
 * Gives a check the same cmd::Answer whichever route a command takes. The child route passes the
 * command name and its JSON as two arguments, or a script file, then sorts the output: stdout
 * becomes answers, stderr becomes events and error text. Each harness call starts a new child, so
 * steps that must share one process belong in one script.
 */
#include "support/cmd_runner.h"

#include <chrono>
#include <fstream>

#include "core/unicode_text.h"
#include "platform/platform.h"
#include "support/commands.h"

namespace vorn::test {

namespace {

namespace fs = std::filesystem;

// Answer lines are "ok <json>" or "err <text>".
void parse_answers(std::string_view out, std::vector<cmd::Answer>& answers) {
  for (std::string_view line : core::text_lines(out)) {
    // The line ok {"a":1} becomes a successful answer with the text {"a":1}; a line with neither
    // prefix is dropped.
    if (line.starts_with("ok ")) answers.push_back({true, std::string(line.substr(3))});
    if (line.starts_with("err ")) answers.push_back({false, std::string(line.substr(4))});
  }
}

ScriptRun run_harness(const fs::path& vorn_cmd, std::vector<std::string> args,
                      std::map<std::string, std::string> env = {}) {
  platform::ProcessSpec spec;
  spec.program = vorn_cmd;
  spec.args = std::move(args);
  spec.env_set = std::move(env);
  ScriptRun run;
  auto done = platform::run_process(spec, std::chrono::seconds(120));
  if (!done) {
    // With -1 and no answers, run_harness_command turns this into a failed answer that carries the
    // error text.
    run.exit_code = -1;
    run.errors = done.error();
    return run;
  }
  run.exit_code = done->exit_code;
  parse_answers(done->out, run.answers);
  for (std::string_view line : core::text_lines(done->err)) {
    if (line.starts_with("event "))
      run.events.emplace_back(line.substr(6));
    else
      run.errors += std::string(line) + "\n";
  }
  return run;
}

}  // namespace

cmd::Answer run_command(Through through, AppHandle& app, const fs::path& vorn_cmd,
                        std::string_view name, std::string_view args) {
  if (through == Through::Dispatcher) return call(app, name, args);
  return run_harness_command(vorn_cmd, name, args, {});
}

cmd::Answer run_harness_command(const fs::path& vorn_cmd, std::string_view name,
                                std::string_view args,
                                const std::map<std::string, std::string>& env) {
  ScriptRun run = run_harness(vorn_cmd, {std::string(name), std::string(args)}, env);
  // Two answer lines count as a failure just as none does.
  if (run.answers.size() != 1) return {false, "vorn-cmd gave no answer: " + run.errors};
  return run.answers.front();
}

ScriptRun run_harness_script(const fs::path& vorn_cmd, const std::vector<std::string>& steps,
                             const fs::path& work_dir) {
  const fs::path script = work_dir / "vorn-cmd-script.txt";
  {
    // The inner scope closes the file, so the steps are written out before the child reads them.
    std::ofstream out(script);
    for (const auto& step : steps) out << step << "\n";
  }
  return run_harness(vorn_cmd, {"--script", script.string()});
}

}  // namespace vorn::test
