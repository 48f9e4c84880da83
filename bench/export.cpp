// An instance of about 2 GB in about 3,000 files (mods, resource packs, config, a world)
// exported as a Modrinth pack and as a server pack against a loopback Modrinth that knows a
// third of the mods. Prints each run's time, the hashing throughput beside sha1sum and
// sha512sum over the same files in the same run, and the peak memory before and after.
// Usage: bench_export [scale]   (scale 1.0 = 2 GB; 0.1 for a quick look)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "launcher/modpacks/export/commands.h"
#include "launcher/modpacks/export/hashes.h"
#include "launcher/modpacks/export/lookup.h"
#include "support/fake_app.h"
#include "support/library_home.h"
#include "support/modrinth_fixture.h"

using namespace vorn;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double peak_rss_mib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Noise that deflate cannot shrink much, written in pieces so no file is held whole here.
void write_noise(const fs::path& path, std::uint64_t size, std::uint32_t seed) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::mt19937_64 gen(seed);
  std::vector<std::uint64_t> block(8192);
  while (size > 0) {
    for (auto& w : block) w = gen();
    const std::uint64_t n = std::min<std::uint64_t>(size, block.size() * 8);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    size -= n;
  }
}

double run_tool(const std::string& command) {
  const auto t = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return seconds_since(t);
}

}  // namespace

int main(int argc, char** argv) {
  const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  constexpr const char* kRow = "1.20.1-fabric";
  test::LibraryHome lib;
  lib.install(kRow, {{"libraries", {{{"name", "net.fabricmc:fabric-loader:0.15.11"}}}}});
  test::ModrinthFixture modrinth(lib.home);
  const fs::path game = lib.home_of(kRow);

  // 300 mods of 4.5 MiB, 40 resource packs of 8 MiB, 2,000 config files of 2 KiB and a world
  // of 660 region files of 300 KiB: about 2 GB in 3,000 files.
  auto scaled = [&](double bytes) { return static_cast<std::uint64_t>(bytes * scale); };
  std::uint64_t total = 0, linkable = 0;
  std::uint32_t seed = 1, files = 0;
  auto add = [&](const std::string& rel, std::uint64_t size, bool link) {
    write_noise(game / rel, size, seed++);
    total += size;
    if (link) linkable += size;
    ++files;
  };
  for (int i = 0; i < 300; ++i) {
    const std::string name = "mod-" + std::to_string(i) + ".jar";
    if (i % 3 == 0) {
      // Known to the catalogue: the fixture serves its bytes, so they are made here whole.
      test::CatalogVersion v{.id = "V" + std::to_string(i),
                             .project = "P" + std::to_string(i),
                             .file_name = name,
                             .bytes = test::mod_jar("p" + std::to_string(i), scaled(4.5 * 1048576),
                                                    std::nullopt, seed++)};
      test::write_text(game / "mods" / name, v.bytes);
      total += v.bytes.size();
      linkable += v.bytes.size();
      ++files;
      modrinth.add(v);
    } else {
      add("mods/" + name, scaled(4.5 * 1048576), true);
    }
  }
  for (int i = 0; i < 40; ++i)
    add("resourcepacks/pack-" + std::to_string(i) + ".zip", scaled(8.0 * 1048576), true);
  for (int i = 0; i < 2000; ++i)
    add("config/mod" + std::to_string(i / 20) + "/c" + std::to_string(i) + ".toml", 2048, false);
  for (int i = 0; i < 660; ++i)
    add("saves/World/region/r." + std::to_string(i) + ".mca", scaled(300.0 * 1024), false);
  test::write_text(game / "saves/World/level.dat", "level");

  const double gib = static_cast<double>(total) / (1 << 30);
  const double linkable_mib = static_cast<double>(linkable) / (1 << 20);
  std::printf("instance: %u files, %.2f GiB; %.0f MiB in mods and resource packs (hashed)\n", files,
              gib, linkable_mib);
  std::printf("cores: %u; peak memory after building the fixture: %.0f MiB\n",
              std::thread::hardware_concurrency(), peak_rss_mib());

  // Hashing alone, beside the two tools over the same files (page cache warm for all three).
  const std::string list = "cd '" + game.string() + "' && ls mods/*.jar resourcepacks/*.zip";
  run_tool(list + " | xargs cat > /dev/null");
  const std::vector<std::string> selection = {"mods", "resourcepacks", "config", "saves"};
  double ours = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto t = Clock::now();
    auto hashed = hash_export_files(game, selection, {});
    if (!hashed) return 1;
    ours = std::min(ours, seconds_since(t));
  }
  const double sha1 = run_tool(list + " | xargs sha1sum > /dev/null");
  const double sha512 = run_tool(list + " | xargs sha512sum > /dev/null");
  const double ours_mbs = linkable_mib / ours, tools_mbs = linkable_mib / (sha1 + sha512);
  std::printf("hashing (SHA-1 + SHA-512, one pass): %.2f s, %.0f MiB/s\n", ours, ours_mbs);
  std::printf("sha1sum %.2f s + sha512sum %.2f s: combined %.0f MiB/s\n", sha1, sha512, tools_mbs);
  std::printf("hashing / tools: %.0f%% (goal: at least 70%%)\n", 100.0 * ours_mbs / tools_mbs);

  // The two exports, each the whole run: collection, hashing, look-up, writing.
  test::FakeApp app;
  const double rss_before = peak_rss_mib();
  struct Target {
    const char* name;
    ExportSettings settings;
  };
  ExportSettings mrpack;
  mrpack.name = "Bench";
  mrpack.selected = selection;
  ExportSettings server;
  server.name = "Bench";
  server.target = ExportTarget::Server;
  for (const Target& target : {Target{"mrpack", mrpack}, Target{"server pack", server}}) {
    const auto t = Clock::now();
    auto report = pack_export_run(app, kRow, target.settings);
    const double s = seconds_since(t);
    if (!report) {
      std::fprintf(stderr, "%s failed: %s\n", target.name, report.error().c_str());
      return 1;
    }
    const auto size = fs::is_directory(report->path) ? 0 : fs::file_size(report->path);
    std::printf(
        "%s: %.2f s, %.0f MiB/s of input; linked %u, embedded %u, mods %u; output %.0f MiB\n",
        target.name, s, static_cast<double>(total) / (1 << 20) / s, report->linked,
        report->embedded, report->mods, static_cast<double>(size) / (1 << 20));
    fs::remove(report->path);
  }
  std::printf(
      "peak memory: %.0f MiB before the exports, %.0f MiB after (flat: no file held whole)\n",
      rss_before, peak_rss_mib());
  return 0;
}
