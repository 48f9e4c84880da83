// Cold install of an official version from a loopback mirror (version document, client jar,
// ~40 libraries, a native jar, ~2000 small asset objects, each answer delayed a little), then
// curl's own parallel mode over the same files from the same mirror, then the warm preparation
// that runs before every launch with everything present. Loopback only.
//
//   bench_install [assets=2000] [libraries=40] [delay_ms=2] [rounds=3]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/versions/vanilla_prepare.h"
#include "support/install_mirror.h"

using namespace vorn;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

int arg(int argc, char** argv, int i, int fallback) {
  return argc > i ? std::max(1, std::atoi(argv[i])) : fallback;
}

// The mirror's version with `libraries` plain libraries and `assets` objects of game-like small
// sizes (a few hundred bytes to ~16 KiB).
void reshape(test::InstallMirror& m, int assets, int libraries) {
  for (int i = test::InstallMirror::kPlainLibraries; i < libraries; ++i) {
    const std::string n = std::to_string(i);
    m.add_library(m.artifact_library("org.bench:lib" + n + ":1.0",
                                     "org/bench/lib" + n + "/1.0/lib" + n + "-1.0.jar",
                                     "bench-library-" + n + std::string(20000 + i * 977, 'L')));
  }
  m.assets.clear();
  nlohmann::json objects = nlohmann::json::object();
  for (int i = 0; i < assets; ++i) {
    std::string body = "bench-asset-" + std::to_string(i) +
                       std::string(static_cast<std::size_t>(200 + (i * 7919) % 16000), 'a');
    const std::string h = test::mirror_sha1(body);
    objects["minecraft/bench/o" + std::to_string(i)] = {{"hash", h}, {"size", body.size()}};
    m.assets.emplace_back(h, std::move(body));
  }
  m.index_bytes = nlohmann::json{{"objects", objects}}.dump();
  m.doc["assetIndex"]["sha1"] = test::mirror_sha1(m.index_bytes);
  m.doc["assetIndex"]["size"] = m.index_bytes.size();
}

// The files the install fetches, by their routes on the mirror.
std::vector<std::string> install_routes(const test::InstallMirror& m) {
  std::vector<std::string> routes = {
      m.manifest_path, m.doc_path, "/piston-meta.mojang.com/v1/packages/idx/17.json",
      "/piston-data.mojang.com/v1/objects/c/client.jar", "/plain/http-lib.jar"};
  for (const auto& [route, body] : m.lib_bodies) routes.push_back(route);
  for (const auto& [h, body] : m.assets)
    routes.push_back("/resources.download.minecraft.net/" + h.substr(0, 2) + "/" + h);
  return routes;
}

// `curl --parallel --parallel-max 16` over the same files; seconds, or a negative figure when
// the run did not fetch every file.
double curl_run(const test::InstallMirror& m, const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  const auto routes = install_routes(m);
  fs::create_directories(dir);
  const fs::path config = dir / "curl.cfg";
  {
    std::ofstream cfg(config);
    for (std::size_t i = 0; i < routes.size(); ++i)
      cfg << "url = \"" << m.server.url(routes[i]) << "\"\noutput = \""
          << (dir / "out" / std::to_string(i % 256) / std::to_string(i)).string() << "\"\n";
  }
  const std::string cmd =
      "curl --silent --show-error --no-progress-meter --fail --create-dirs --noproxy '*'"
      " --parallel --parallel-immediate --parallel-max 16 --config '" +
      config.string() + "' 2>'" + (dir / "curl.err").string() + "'";
  const auto t0 = Clock::now();
  const int rc = std::system(cmd.c_str());
  const double s = seconds_since(t0);
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir / "out")) files += e.is_regular_file();
  if (rc != 0 || files != routes.size()) {
    std::fprintf(stderr, "curl run incomplete: exit %d, %zu of %zu files\n", rc, files,
                 routes.size());
    return -1;
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int assets = arg(argc, argv, 1, 2000);
  const int libraries = arg(argc, argv, 2, 40);
  const int delay_ms = argc > 3 ? std::max(0, std::atoi(argv[3])) : 2;
  const int rounds = arg(argc, argv, 4, 3);

  std::vector<double> cold, warm, curl;
  std::size_t files = 0;
  int asset_peak = 0, library_peak = 0;
  for (int round = 0; round < rounds; ++round) {
    test::InstallMirror m;
    reshape(m, assets, libraries);
    m.publish(delay_ms, delay_ms);
    files = m.assets.size() + m.lib_bodies.size() + 3;  // + document, jar, index

    const auto t0 = Clock::now();
    if (auto r = m.install(); !r) {
      std::fprintf(stderr, "cold install failed: %s\n", r.error().c_str());
      return 1;
    }
    cold.push_back(seconds_since(t0));
    asset_peak = std::max(asset_peak, m.asset_flight.max.load());
    library_peak = std::max(library_peak, m.libs.max.load());
    curl.push_back(curl_run(m, m.home.root() / "curl"));

    // As before every launch: the document from disk, every file checked, nothing fetched.
    const auto doc = core::read_file(m.games() / "versions/1.21/1.21.json");
    const auto parsed = parse_version_document(doc ? *doc : "");
    if (!parsed) return 1;
    core::http::Client client(std::chrono::seconds(600), install_user_agent());
    HomePersist settings;
    // The optional library the mirror lacks, put in place so that everything is present.
    test::write_text(
        m.games() / "home/1.21/libraries/org/lwjgl/lwjgl-platform/2/lwjgl-platform-2.jar",
        "optional");
    m.server.clear_requests();
    const auto t1 = Clock::now();
    const VersionRoad road = *open_version_road(JobContext{m.app, {}, "install"}, settings);
    if (auto r = prepare_version_files(road, client, "1.21", *parsed); !r) {
      std::fprintf(stderr, "warm preparation failed: %s\n", r.error().c_str());
      return 1;
    }
    warm.push_back(seconds_since(t1));
    if (m.content_requests() != 0) {
      std::fprintf(stderr, "warm preparation downloaded %zu files\n", m.content_requests());
      return 1;
    }
  }

  const double c = median(cold), w = median(warm);
  std::printf("install: %d assets, %d libraries, %d ms per answer, median of %d rounds\n", assets,
              libraries, delay_ms, rounds);
  std::printf(
      "  cold install       %8.3f s  %8.0f files/s  (peak in flight: assets %d, "
      "libraries %d)\n",
      c, static_cast<double>(files) / c, asset_peak, library_peak);
  if (std::ranges::all_of(curl, [](double s) { return s >= 0; })) {
    const double k = median(curl);
    std::printf("  curl --parallel    %8.3f s  %8.0f files/s  (same files, 16 at a time)\n", k,
                static_cast<double>(files) / k);
    std::printf("  install / curl     %8.2f\n", c / k);
  } else {
    std::printf("  curl --parallel    (no figures: a run was incomplete)\n");
  }
  std::printf("  warm preparation   %8.3f s  %8.0f files/s\n", w, static_cast<double>(files) / w);
  return 0;
}
