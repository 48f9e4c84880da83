// The content of an instance with 300 mods of real sizes (4 KiB to 4 MiB) against a loopback
// Modrinth: the cold hash scan beside sha1sum over the same files, the warm scan (nothing
// changed, so no mod is read), and the update look-up (requests made, time).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "core/json.h"
#include "launcher/content/content_scan.h"
#include "launcher/content/content_updates.h"
#include "support/library_home.h"
#include "support/modrinth_fixture.h"

using namespace vorn;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Bytes this process has read through read(2) and friends so far.
std::uint64_t bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

template <class F>
std::vector<double> time_runs(int runs, F&& body) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    body();
    ms.push_back(ms_since(t));
  }
  return ms;
}

double best(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}
double mean(const std::vector<double>& v) {
  return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

}  // namespace

int main() {
  constexpr int kMods = 300;
  constexpr const char* kRow = "1.20.1-fabric";
  test::LibraryHome lib;
  lib.install(kRow, {{"libraries", {{{"name", "net.fabricmc:fabric-loader:0.15.11"}}}}});
  test::ModrinthFixture modrinth(lib.home);
  const fs::path game = lib.home_of(kRow);
  fs::create_directories(game / "mods");

  // Sizes spread evenly on a log scale between 4 KiB and 4 MiB; every third mod has a newer
  // version on the catalogue.
  std::mt19937 gen(42);
  std::uniform_real_distribution<double> exponent(12.0, 22.0);
  std::uint64_t total_bytes = 0;
  for (int i = 0; i < kMods; ++i) {
    const auto size = static_cast<std::size_t>(std::pow(2.0, exponent(gen)));
    const std::string project = "P" + std::to_string(i);
    test::CatalogVersion v{
        .id = project + "a", .project = project, .file_name = "mod-" + std::to_string(i) + ".jar"};
    v.bytes = test::mod_jar(project, size, std::nullopt, static_cast<std::uint32_t>(i + 1));
    total_bytes += v.bytes.size();
    test::write_text(game / "mods" / v.file_name, v.bytes);
    modrinth.add(v);
    if (i % 3 == 0) {
      test::CatalogVersion newer = v;
      newer.id = project + "b";
      newer.date = "2024-09-01T00:00:00Z";
      newer.bytes =
          test::mod_jar(project, 1024, std::nullopt, static_cast<std::uint32_t>(i + 5000));
      modrinth.add(newer);
    }
  }
  const double mb = static_cast<double>(total_bytes) / (1024.0 * 1024.0);
  std::printf("instance: %d mods, %.1f MiB (page cache warm for both tools)\n", kMods, mb);
  std::printf("hash threads: up to %u of %u cores\n",
              std::min(8u, std::thread::hardware_concurrency()),
              std::thread::hardware_concurrency());

  // Cold: no hashes.json, every file read and hashed.
  const fs::path cache = game / ".vorn" / "hashes.json";
  std::size_t scanned = 0;
  scan_instance_content(game);  // warms the page cache once for both tools
  const auto cold = time_runs(5, [&] {
    fs::remove(cache);
    scanned = scan_instance_content(game).size();
  });
  const std::string sha1sum = "cd '" + (game / "mods").string() + "' && sha1sum *.jar > /dev/null";
  const auto tool = time_runs(5, [&] {
    if (std::system(sha1sum.c_str()) != 0) std::exit(1);
  });
  const double ours_mbs = mb / (best(cold) / 1000.0), tool_mbs = mb / (best(tool) / 1000.0);
  std::printf("cold scan: best %.1f ms, mean %.1f ms: %.0f files/s, %.0f MiB/s (%zu files)\n",
              best(cold), mean(cold), kMods / (best(cold) / 1000.0), ours_mbs, scanned);
  std::printf("sha1sum:   best %.1f ms, mean %.1f ms: %.0f files/s, %.0f MiB/s\n", best(tool),
              mean(tool), kMods / (best(tool) / 1000.0), tool_mbs);
  std::printf("cold scan / sha1sum throughput: %.0f%% (goal: at least 70%%)\n",
              100.0 * ours_mbs / tool_mbs);

  // Warm: nothing changed, nothing but hashes.json is read.
  scan_instance_content(game);
  const std::uint64_t before = bytes_read();
  const auto warm = time_runs(20, [&] { scan_instance_content(game); });
  const std::uint64_t read_per_scan = (bytes_read() - before) / 20;
  std::printf(
      "warm scan: best %.2f ms, mean %.2f ms (goal: under 50 ms); %llu bytes read per scan "
      "(hashes.json is %llu bytes)\n",
      best(warm), mean(warm), static_cast<unsigned long long>(read_per_scan),
      static_cast<unsigned long long>(fs::file_size(cache)));

  // The update look-up of every file.
  const auto info = *instance_loader_kind(kRow);
  const auto files = scan_instance_content(game);
  const auto client = *modrinth_client();
  std::size_t updates = 0, requests = 0;
  const auto lookup = time_runs(5, [&] {
    modrinth.server.clear_requests();
    auto entries = check_content_updates(client, info, files);
    if (!entries) {
      std::fprintf(stderr, "look-up failed: %s\n", entries.error().c_str());
      std::exit(1);
    }
    updates = static_cast<std::size_t>(std::count_if(
        entries->begin(), entries->end(), [](const auto& e) { return e.update.has_value(); }));
    requests = modrinth.server.requests().size();
  });
  std::printf("update look-up: %zu requests, best %.1f ms, mean %.1f ms; %zu updates found\n",
              requests, best(lookup), mean(lookup), updates);
  return 0;
}
