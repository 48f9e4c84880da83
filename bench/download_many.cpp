// Batch download throughput on loopback: download_many against curl's own parallel mode, on the
// same few thousand small files from the same server, in one run. Loopback only; ends by itself.
//
//   bench_download_many [files=3000] [concurrency=16] [rounds=3]
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/download.h"
#include "support/fixture_server.h"

namespace fs = std::filesystem;
using vorn::core::DownloadItem;
using vorn::test::FixtureServer;

namespace {

// Hashes in one call and returns lowercase hex. SHA-1 sets len to 20, so the result has 40 digits,
// two per byte with the high half first: 0x3f becomes "3f".
std::string sha1_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha1(), nullptr);
  static constexpr char k[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) {
    hex += k[digest[i] >> 4];
    hex += k[digest[i] & 0xf];
  }
  return hex;
}

// One timed run of either side. The last two fields come from the server's counters, which are
// reset just before each run's clock starts.
struct Figures {
  double seconds;
  std::size_t files;
  std::uint64_t bytes;
  int max_in_flight;
  int connections;
};

// Takes its own copy, so sorting leaves the caller's order alone. With an even number of runs it
// picks the upper middle one: {1, 2, 3, 4} gives 3. The vector must not be empty.
double median(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

// Time is the median of the rounds, while in-flight and connection figures are the highest of
// them. File and byte counts come from the first run, as they are meant to be equal in every
// round.
void print(const char* who, const std::vector<Figures>& runs) {
  std::vector<double> secs;
  int peak = 0, connections = 0;
  for (const auto& r : runs) {
    secs.push_back(r.seconds);
    peak = std::max(peak, r.max_in_flight);
    connections = std::max(connections, r.connections);
  }
  const double s = median(secs);
  const auto& f = runs.front();
  std::printf(
      "%-22s %8.3f s  %9.0f files/s  %8.1f MB/s  peak in flight %d, connections %d  (median of "
      "%zu)\n",
      who, s, static_cast<double>(f.files) / s, static_cast<double>(f.bytes) / s / 1e6, peak,
      connections, runs.size());
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 3000;
  const std::size_t concurrency = argc > 2 ? std::stoul(argv[2]) : 16;
  const int rounds = argc > 3 ? std::stoi(argv[3]) : 3;

  // mkdtemp overwrites the six X's in place, so the path has to sit in a mutable string until the
  // directory exists.
  std::string tmpl = (fs::temp_directory_path() / "vorn-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path root = tmpl;

  // The default concurrency of 16 gives the server 64 threads, more than the transfers either side
  // is asked to keep open.
  FixtureServer server(FixtureServer::Options{.threads = concurrency * 4});
  // The fixed seed repeats the same sizes and contents from run to run, so figures can be
  // compared.
  std::mt19937 rng(42);
  // Both bounds are included. The mean is 10 KiB, so 3,000 files come to about 31 MB.
  std::uniform_int_distribution<std::size_t> size_dist(4 * 1024, 16 * 1024);
  std::vector<std::string> paths;
  std::vector<std::string> bodies;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::string body(size_dist(rng), '\0');
    for (char& c : body) c = static_cast<char>(rng());
    // Spreads the files over 256 directories, and the full index keeps names unique: file 300
    // becomes /objects/44/300.
    std::string path = "/objects/" + std::to_string(i % 256) + "/" + std::to_string(i);
    total += body.size();
    // Has to come before the two moves below, which give up path and body.
    server.serve(path, body);
    paths.push_back(std::move(path));
    bodies.push_back(std::move(body));
  }
  std::printf("%zu files, %.1f MB, concurrency %zu, server %s\n", count,
              static_cast<double>(total) / 1e6, concurrency, server.base_url().c_str());

  vorn::core::http::Client client(std::chrono::seconds(120), "vorn-bench");
  std::vector<Figures> ours, theirs;
  bool curl_ok = true;
  for (int round = 0; round < rounds; ++round) {
    // download_many, every file hashed and size-checked as the installers do.
    const fs::path out = root / ("ours-" + std::to_string(round));
    // The expected hashes are computed here, before the clock starts. substr(1) drops the leading
    // slash; joined with it, the path would count as absolute and replace the output directory.
    std::vector<DownloadItem> items;
    for (std::size_t i = 0; i < count; ++i)
      items.push_back(
          {server.url(paths[i]), out / paths[i].substr(1), sha1_hex(bodies[i]), bodies[i].size()});
    std::atomic<std::uint64_t> counter{0};
    vorn::core::DownloadOptions options;
    options.concurrency = concurrency;
    options.byte_counter = &counter;
    // Both counters are cleared here and again before curl, so neither side is credited with the
    // other's peak.
    server.reset_max_in_flight();
    server.reset_connections();
    auto t0 = std::chrono::steady_clock::now();
    auto r = vorn::core::download_many(client, items, options);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // A failure here ends the whole benchmark, while a failed curl run only costs curl its
    // figures.
    if (!r) {
      std::fprintf(stderr, "download_many failed: %s\n", r.error().c_str());
      fs::remove_all(root);
      return 1;
    }
    ours.push_back({s, count, counter.load(), server.max_in_flight(), server.connections()});
    // Deleting happens after the clock has stopped, and keeps the rounds from piling up on disk.
    fs::remove_all(out);

    // curl's parallel mode on the same files.
    const fs::path cout_dir = root / ("curl-" + std::to_string(round));
    const fs::path config = root / "curl.cfg";
    {
      // The inner block closes the stream, so the whole config is on disk before curl opens it.
      std::ofstream cfg(config);
      for (std::size_t i = 0; i < count; ++i)
        cfg << "url = \"" << server.url(paths[i]) << "\"\noutput = \""
            << (cout_dir / paths[i].substr(1)).string() << "\"\n";
    }
    const fs::path curl_err = root / "curl.err";
    // --noproxy keeps proxy settings in the environment from diverting loopback traffic, and
    // --parallel-immediate has curl open new connections rather than wait to share one. Its
    // messages go to a file, shown only if the run falls short.
    const std::string cmd =
        "curl --silent --show-error --no-progress-meter --fail --create-dirs"
        " --noproxy '*' --parallel --parallel-immediate --parallel-max " +
        std::to_string(concurrency) + " --config '" + config.string() + "' 2>'" +
        curl_err.string() + "'";
    server.reset_max_in_flight();
    server.reset_connections();
    t0 = std::chrono::steady_clock::now();
    // Blocks until curl ends, so the time includes starting the shell and curl itself.
    const int rc = std::system(cmd.c_str());
    const double cs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::uint64_t got = 0;
    std::size_t files = 0;
    // Iterating a missing directory would throw, and curl leaves none if it saved nothing.
    if (fs::exists(cout_dir))
      for (const auto& e : fs::recursive_directory_iterator(cout_dir))
        if (e.is_regular_file()) {
          got += e.file_size();
          ++files;
        }
    if (rc != 0 || files != count || got != total) {
      std::fprintf(stderr, "curl run incomplete: exit %d, %zu files, %llu bytes\n", rc, files,
                   static_cast<unsigned long long>(got));
      if (std::system(("head -n 5 '" + curl_err.string() + "' >&2").c_str()) != 0)
        std::fputs("(curl's messages could not be shown)\n", stderr);
      curl_ok = false;
    }
    // Stores the expected count and total; they match what was fetched when the check above
    // passed, and otherwise curl_ok keeps the row from being printed.
    theirs.push_back({cs, count, total, server.max_in_flight(), server.connections()});
    fs::remove_all(cout_dir);
  }

  print("download_many", ours);
  if (curl_ok)
    print("curl --parallel", theirs);
  else
    std::printf("curl --parallel        (no figures: the run was incomplete)\n");
  fs::remove_all(root);
  return 0;
}
