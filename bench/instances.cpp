// The library listing of 1,000 copies (with favourites, categories and play statistics) warm,
// as the instances screen asks for it: the listing alone and the whole command with its JSON.
#include "launcher/instances/instances.h"

#include <chrono>
#include <cstdio>
#include <numeric>
#include <vector>

#include "core/json.h"
#include "launcher/commands/dispatch.h"
#include "launcher/instances/instance_library.h"
#include "support/fake_app.h"
#include "support/library_home.h"

using namespace vorn;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Figures {
  // Starts far above any expected run time, so the first measured run replaces it in the min loop.
  double best = 1e9, mean = 0;
};

// The body returns a value that tests false on failure. The warm-up's result is ignored, so a
// lasting failure shows in the first timed run. The count must be above zero: with no samples the
// mean would be 0/0.
template <class F>
Figures time_runs(int runs, F&& body) {
  std::vector<double> ms;
  body();  // warm-up: caches filled, the base versions' folders made
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    // Ends the whole process from inside the helper, so no figure is printed for a listing that
    // failed.
    if (!body()) std::exit(1);
    ms.push_back(ms_since(t));
  }
  Figures f;
  for (double m : ms) f.best = std::min(f.best, m);
  f.mean = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
  return f;
}

}  // namespace

int main() {
  test::LibraryHome lib;
  for (const char* id : {"1.20.1", "1.20.1-fabric", "1.21.1", "1.21.1-neoforge", "24w14a"})
    lib.install(id);
  std::filesystem::create_directories(lib.home_of("1.20.1") / "natives");

  constexpr int kCopies = 1000;
  InstancesManifest manifest;
  nlohmann::json stats = nlohmann::json::object();
  for (int i = 0; i < kCopies; ++i) {
    InstanceCopyRecord c;
    // The factor spaces the id numbers out: 0, 7919, 15838, up to 7911081 for the last copy.
    c.id = prefixed_hex_id('c', static_cast<std::uint64_t>(i) * 7919);
    c.source_version_id = i % 2 ? "1.20.1-fabric" : "1.21.1";
    // Numbers fall while creation times rise, so label order and age order differ: copy 0 is "Pack
    // 1000", copy 1 is "Сборка 999".
    c.label = (i % 3 ? "Сборка " : "Pack ") + std::to_string(kCopies - i);
    if (i % 5 == 0) c.nick = "Steve";
    c.created_at = 1'700'000'000 + i;
    manifest.copies.push_back(c);
    if (i % 10 == 0) manifest.favorite_row_ids.push_back(c.id);
    // Keyed by the copy's own id, which ties the statistics to the manifest entry.
    stats[c.id] = {{"lastPlayed", 1'700'000'000 + i}, {"totalSeconds", i * 60}};
  }
  for (int g = 0; g < 16; ++g) {
    LibraryCategoryRecord cat{prefixed_hex_id('g', g), "Категория " + std::to_string(g), {}};
    // Stepping by 16 from g puts each copy in exactly one category: 0 to 7 get 63 copies, 8 to 15
    // get 62.
    for (int i = g; i < kCopies; i += 16) cat.row_ids.push_back(manifest.copies[i].id);
    manifest.library_categories.push_back(cat);
  }
  if (!save_instances_manifest(manifest)) return 1;
  if (!core::save_json_atomic(lib.instances / "play_stats.json", stats)) return 1;

  constexpr int kRuns = 30;
  std::size_t rows = 0;
  auto listing = time_runs(kRuns, [&] {
    auto view = list_instance_rows();
    // Overwritten on every run, so the count printed at the end is the last run's.
    if (view) rows = view->rows.size();
    return view.has_value();
  });
  test::FakeApp app;
  // Registered before the first call by name, and outside the timed body.
  cmd::register_all_commands();
  std::size_t bytes = 0;
  auto command = time_runs(kRuns, [&] {
    auto a = cmd::call_blocking(app, "instances_list", nlohmann::json::object());
    bytes = a.text.size();
    return a.ok;
  });
  std::printf("instances_list, %d copies (%zu rows, %zu bytes of JSON), warm, %d runs\n", kCopies,
              rows, bytes, kRuns);
  std::printf("  list_instance_rows: best %.2f ms, mean %.2f ms\n", listing.best, listing.mean);
  // The target is only printed; the exit code doesn't depend on the timings.
  std::printf("  whole command:      best %.2f ms, mean %.2f ms (target: under 100 ms)\n",
              command.best, command.mean);
  return 0;
}
