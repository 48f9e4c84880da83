// vorn-cmd: runs commands through the real dispatcher against the data root that the
// environment names, printing answers on stdout and events on stderr.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "launcher/commands/dispatch.h"
#include "support/commands.h"
#include "support/deadline.h"
#include "support/fake_app.h"
#include "support/harness.h"
#include "support/held_save.h"
#include "support/network_guard.h"

using namespace vorn;

namespace {

// Commands begun with "start" print from their own threads, and events may arrive meanwhile; one
// lock for both streams keeps their lines whole.
std::mutex g_out;

void print_answer(const cmd::Answer& a) {
  std::lock_guard lock(g_out);
  if (a.ok)
    std::printf("ok %s\n", a.text.c_str());
  else
    std::printf("err %s\n", a.text.c_str());
  // Stdout to a pipe is block-buffered, so without the flush a waiting reader would not see the
  // answer yet.
  std::fflush(stdout);
}

cmd::Body parse_body(const std::string& text) {
  // A command given without arguments gets {}.
  if (text.empty()) return nlohmann::json::object();
  // The parse every input of the launcher takes, depth limit included.
  auto parsed = core::parse_json(text);
  if (!parsed) {
    std::fprintf(stderr, "vorn-cmd: the arguments are not JSON: %s\n", parsed.error().c_str());
    std::exit(2);
  }
  return std::move(*parsed);
}

// Runs the steps line by line and returns the exit status: 0 when all answers were ok, 1 when a
// command failed, 2 when the script cannot be read or a step is unknown or times out. A failed
// command does not stop the script.
int run_script(test::FakeApp& app, const std::string& file) {
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "vorn-cmd: cannot read %s\n", file.c_str());
    return 2;
  }
  // Futures from std::async wait in their destructors, so even an early return lets the started
  // commands finish while app, which they hold by reference, still exists.
  std::vector<std::future<cmd::Answer>> started;
  bool all_ok = true;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    std::string verb, name, rest;
    ss >> verb >> name;
    std::getline(ss, rest);
    // The line `call x {"a":1}` leaves rest with the space before the brace; one space is dropped,
    // and a line without arguments leaves rest empty.
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (verb == "call") {
      auto a = test::answer_of(app, name, parse_body(rest));
      print_answer(a);
      all_ok = all_ok && a.ok;
    } else if (verb == "start") {
      // The capture parses the body on the script's own thread, so bad JSON ends the program
      // before this command begins.
      started.push_back(std::async(std::launch::async, [&app, name, body = parse_body(rest)] {
        auto a = test::answer_of(app, name, body);
        print_answer(a);
        return a;
      }));
    } else if (verb == "wait-event") {
      int count = rest.empty() ? 1 : std::stoi(rest);
      const auto limit = std::chrono::milliseconds(test::kAnswerDeadline);
      if (!app.wait_for_event(name, count, static_cast<int>(limit.count()))) {
        std::fprintf(stderr, "vorn-cmd: no event %s\n", name.c_str());
        return 2;
      }
    } else if (verb == "sleep") {
      // Here the second word is the number of milliseconds, not a name.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(name)));
    } else if (verb == "wait") {
      // get() stands left of && so that each future is collected even after a failure has made
      // all_ok false.
      for (auto& f : started) all_ok = f.get().ok && all_ok;
      started.clear();
    } else {
      std::fprintf(stderr, "vorn-cmd: unknown step %s\n", verb.c_str());
      return 2;
    }
  }
  // Commands that no "wait" step collected still count towards the status.
  for (auto& f : started) all_ok = f.get().ok && all_ok;
  return all_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vorn-cmd COMMAND [JSON-ARGS] | vorn-cmd --script FILE\n");
    return 2;
  }
  // Started by a test, the guard comes with the environment; started by hand, it is set up here.
  test::guard_network();
  test::hold_save_from_environment();
  test::FakeApp app;
  // What the folder picker answers in this run (none: the player closes it).
  if (const char* picked = std::getenv("VORN_CMD_PICKED_FOLDER")) app.picked_folder = picked;
  // Installed before harness_start, so events sent during the start are printed too.
  app.on_event = [](const test::RecordedEvent& e) {
    std::lock_guard lock(g_out);
    std::fprintf(stderr, "event %s %s\n", e.name.c_str(), e.payload.dump().c_str());
  };
  test::harness_start(app);
  int rc;
  if (std::string(argv[1]) == "--script") {
    if (argc < 3) return 2;
    rc = run_script(app, argv[2]);
  } else {
    auto a = test::answer_of(app, argv[1], parse_body(argc > 2 ? argv[2] : ""));
    print_answer(a);
    rc = a.ok ? 0 : 1;
  }
  {
    // The deadline's scope covers only the finish; rc is already decided by then.
    test::Deadline deadline("vorn-cmd: the end of the games it started", test::kAnswerDeadline);
    test::harness_finish(app);
  }
  return rc;
}
