// Time from the launch command to the game process start for an installed version with
// everything present, next to the warm file preparation alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/http.h"
#include "core/json.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/storage.h"
#include "launcher/commands/dispatch.h"
#include "launcher/java/java_probe.h"
#include "launcher/launch/game_watch.h"
#include "launcher/versions/vanilla_prepare.h"
#include "launcher/versions/version_merge.h"
#include "support/fake_app.h"
#include "support/fake_game.h"
#include "support/harness.h"
#include "support/temp_home.h"

using namespace vorn;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Takes a copy, so sorting leaves the caller's samples in run order. The input must not be empty.
// Seven samples give index 3, the true middle; an even count would give the upper of the two
// middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  test::TempHome home;
  reset_data_root_for_tests();
  test::FakeApp app;
  test::harness_start(app);

  const std::string id = "fake-1.0";
  const auto root = *games_root_dir(std::nullopt);
  test::install_fake_version(root, id, test::fake_modern_document(id));
  const auto game_dir = *games_home_dir(id, std::nullopt);
  std::filesystem::create_directories(game_dir);
  test::set_fake_game_behaviour(game_dir, 0, 0);
  HomePersist settings;
  settings.use_custom_java = true;
  settings.custom_java_executable = test::test_java().string();
  settings.gpu_high_performance = false;
  // Saved because the launch command below is given only a version id and a nick, while the direct
  // preparation gets this same object through the road.
  if (!save_launcher_settings(settings)) return 1;

  constexpr int kRuns = 7;
  core::http::Client client(std::chrono::seconds(600), "bench");
  auto doc = *core::parse_json(*core::read_file(version_json_path(root, id)));
  // The road, the client and the parsed document are made once before the loop, so their cost is
  // not in the preparation figures.
  const VersionRoad road = *open_version_road(JobContext{app, {}, "launch"}, settings);
  std::vector<double> prepare;
  for (int i = 0; i < kRuns + 1; ++i) {
    auto t = Clock::now();
    // The timed span covers resolving the inherited version as well as preparing its files. A
    // failed merge is passed on as the error of libs, so the single check below handles both
    // steps.
    auto merged = resolve_inherited_version(root, doc);
    auto libs = merged ? prepare_version_files(road, client, id, *merged)
                       : Result<PreparedFiles>(std::unexpected(merged.error()));
    if (!libs) {
      std::fprintf(stderr, "prepare failed: %s\n", libs.error().c_str());
      return 1;
    }
    if (i > 0) prepare.push_back(ms_since(t));  // the first run warms the caches
  }

  // Gives the milliseconds of one launch, or nothing after printing the answer's text if it
  // failed.
  auto launch_once = [&]() -> std::optional<double> {
    auto t = Clock::now();
    auto answer = cmd::call_blocking(app, "minecraft_launch_vanilla",
                                     nlohmann::json{{"versionId", id}, {"nick", "Steve"}});
    // Read before the answer is checked and before the wait, so the game's own running time is not
    // counted.
    double took = ms_since(t);
    // The text must match exactly: a successful answer with any other status also counts as a
    // failed launch.
    if (!answer.ok || answer.text != R"({"status":"started"})") {
      std::fprintf(stderr, "launch failed: %s\n", answer.text.c_str());
      return std::nullopt;
    }
    // Lets this game end before the next launch starts, so that runs don't overlap.
    wait_for_games_to_end();
    return took;
  };
  std::vector<double> launch;
  double first = 0;
  // Eight launches: the first is kept apart as its own figure, the other seven go into the median.
  for (int i = 0; i < kRuns + 1; ++i) {
    auto took = launch_once();
    if (!took) return 1;
    if (i > 0)
      launch.push_back(*took);
    else
      first = *took;
  }
  // As after a restart: the answers about the chosen Java come from the Java cache file.
  java_probe_forget_for_tests();
  // A single sample, unlike the medians above, since only the first launch after forgetting has to
  // go back to the file.
  auto restarted = launch_once();
  if (!restarted) return 1;

  std::printf("warm prepare_version_files (median of %d): %.2f ms\n", kRuns, median(prepare));
  std::printf("launch command to game process start (median of %d): %.2f ms\n", kRuns,
              median(launch));
  // A difference of two medians taken in separate loops, not of paired runs, so noise can shift it
  // either way.
  std::printf("launch beyond preparation: %.2f ms\n", median(launch) - median(prepare));
  std::printf("first launch of the process (the chosen Java is asked what it is): %.2f ms\n",
              first);
  std::printf("launch after a restart (the answers from the Java cache file): %.2f ms\n",
              *restarted);
  test::harness_finish(app);
  reset_data_root_for_tests();
  return 0;
}
