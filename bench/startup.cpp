// Start-up and idle of the launcher's window beside a bare web-view window (bench/reference):
// both started one after another under one Xvfb with one session bus, on a fresh home and again
// on a warm one, the screen read every ~15 ms for the first 12 s and every 100 ms after. For
// each start it prints the time to first content (the window shows more than one flat colour),
// the time to settled (from then on at least 90 % of the window's pixels have the colours of
// the final picture, the one at the end), the PSS of the process tree at 10 s (and its private
// part), and the CPU time of the tree over 20 s left alone after 12 s; then the launcher's
// ratios to the bare window.
// It prints figures and never fails on them.
//
//   bench_startup [--launcher PATH] [--bare PATH] [--rounds N] [--only fresh|warm]
//                 [--shots DIR]   (the final picture of every start as a PNG)
//                 [--trace DIR]   (every distinct picture of every start, small)
// The mirror's header first: X11's macros (Success, None, ...) would break it.
// clang-format off
#include "support/fixture_server.h"
// clang-format on

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kScreenW = 1920, kScreenH = 1080;
constexpr int kStride = 8;  // every 8th pixel of every 8th row is compared
constexpr auto kTick = 15ms;
constexpr auto kSlowTick = 100ms;  // while the tree is left alone the screen is read less often
constexpr auto kMemoryAt = 10s;    // PSS of the tree
constexpr auto kIdleFrom = 12s;    // CPU time of the tree left alone, from here ...
constexpr auto kIdleFor = 20s;     // ... this long
constexpr double kContentShare = 0.01;  // more than a flat colour: 1 % of the window differs
constexpr double kSettledShare = 0.90;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// ---- processes ----

std::vector<std::string> environment_with(const std::map<std::string, std::string>& set) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    const auto name = std::string(kv.substr(0, kv.find('=')));
    if (!set.contains(name)) out.emplace_back(kv);
  }
  for (const auto& [k, v] : set) out.push_back(k + "=" + v);
  return out;
}

// Descriptors opened without close-on-exec are inherited (the helpers' answer pipes).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Every process of the tree under root (root included), from /proc.
std::vector<pid_t> tree_of(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      std::ifstream in("/proc/" + std::string(e->d_name) + "/stat");
      std::string stat((std::istreambuf_iterator<char>(in)), {});
      const auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      std::string state;
      pid_t ppid = 0;
      rest >> state >> ppid;
      children.emplace(ppid, pid);
    }
    closedir(d);
  }
  std::vector<pid_t> out{root};
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto [a, b] = children.equal_range(out[i]);
    for (auto it = a; it != b; ++it) out.push_back(it->second);
  }
  return out;
}

// utime + stime in clock ticks.
std::optional<long long> cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15; ++i) {
    rest >> field;
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  return utime + stime;
}

std::map<pid_t, long long> tree_cpu(pid_t root) {
  std::map<pid_t, long long> out;
  for (pid_t p : tree_of(root))
    if (auto t = cpu_ticks(p)) out[p] = *t;
  return out;
}

// PSS of the tree, and its own memory (private pages): PSS also counts a share of the library
// pages other programs of the machine map, so it moves with what else runs; the private part
// does not.
struct Memory {
  double pss = 0, own = 0;  // MiB
};

Memory tree_memory(pid_t root) {
  long long pss = 0, own = 0;
  for (pid_t p : tree_of(root)) {
    std::ifstream in("/proc/" + std::to_string(p) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("Pss:")) pss += std::atoll(line.c_str() + 4);
      if (line.starts_with("Private_Clean:")) own += std::atoll(line.c_str() + 14);
      if (line.starts_with("Private_Dirty:")) own += std::atoll(line.c_str() + 14);
    }
  }
  return {static_cast<double>(pss) / 1024.0, static_cast<double>(own) / 1024.0};
}

// Ends the tree this benchmark started: the root first, then whatever outlives it.
void end_tree(pid_t root) {
  const auto tree = tree_of(root);
  kill(root, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(root, nullptr, WNOHANG) == root) break;
    std::this_thread::sleep_for(100ms);
  }
  kill(root, SIGKILL);
  waitpid(root, nullptr, 0);
  std::this_thread::sleep_for(300ms);
  for (pid_t p : tree)
    if (p != root) kill(p, SIGKILL);
}

// The tree of the start being measured, for an interruption.
std::atomic<pid_t> current_tree{-1};

// ---- the screen ----

class Screen {
 public:
  explicit Screen(const std::string& display) {
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_) return;
    const int screen = DefaultScreen(dpy_);
    img_ = XShmCreateImage(dpy_, DefaultVisual(dpy_, screen), DefaultDepth(dpy_, screen), ZPixmap,
                           nullptr, &shm_, kScreenW, kScreenH);
    shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(img_->bytes_per_line) * kScreenH,
                        IPC_CREAT | 0600);
    shm_.shmaddr = img_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    XShmAttach(dpy_, &shm_);
    XSync(dpy_, False);
    shmctl(shm_.shmid, IPC_RMID, nullptr);
  }
  ~Screen() {
    if (!dpy_) return;
    XShmDetach(dpy_, &shm_);
    shmdt(shm_.shmaddr);
    img_->data = nullptr;
    XDestroyImage(img_);
    XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ && img_; }

  bool grab() { return XShmGetImage(dpy_, DefaultRootWindow(dpy_), img_, 0, 0, AllPlanes); }
  std::uint32_t at(int x, int y) const {
    return *reinterpret_cast<const std::uint32_t*>(img_->data + y * img_->bytes_per_line + x * 4) &
           0xFFFFFF;
  }
  // The compared pixels in 16 bits (5-6-5), so half a minute of frames stays small.
  std::vector<std::uint16_t> sampled() const {
    std::vector<std::uint16_t> out;
    out.reserve((kScreenW / kStride) * (kScreenH / kStride));
    for (int y = 0; y < kScreenH; y += kStride)
      for (int x = 0; x < kScreenW; x += kStride) {
        const std::uint32_t p = at(x, y);
        out.push_back(static_cast<std::uint16_t>(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) |
                                                 ((p >> 3) & 0x001F)));
      }
    return out;
  }

 private:
  Display* dpy_ = nullptr;
  XImage* img_ = nullptr;
  XShmSegmentInfo shm_{};
};

void png_chunk(std::string& out, const char* type, const std::string& data) {
  auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
  };
  be32(static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  be32(static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A PNG of width × height pixels, each 0xRRGGBB from pixel(x, y).
template <class Pixel>
void write_png(const fs::path& path, int width, int height, Pixel pixel) {
  std::string raw;
  raw.reserve(static_cast<std::size_t>(width * 3 + 1) * height);
  for (int y = 0; y < height; ++y) {
    raw += '\0';
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = pixel(x, y);
      raw += static_cast<char>((p >> 16) & 0xFF);
      raw += static_cast<char>((p >> 8) & 0xFF);
      raw += static_cast<char>(p & 0xFF);
    }
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
            reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 6);
  packed.resize(size);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  for (std::uint32_t v : {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)})
    for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>((v >> s) & 0xFF);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  png_chunk(png, "IHDR", ihdr);
  png_chunk(png, "IDAT", packed);
  png_chunk(png, "IEND", "");
  std::ofstream(path, std::ios::binary) << png;
}

// ---- one start ----

struct Frame {
  double t;  // seconds since start
  std::vector<std::uint16_t> px;
};

struct Figures {
  double first = -1, settled = -1, pss = 0, own = 0, cpu = 0;
};

struct Region {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // in sampled pixels, inclusive
  bool empty() const { return x1 < x0; }
};

constexpr int kSW = kScreenW / kStride, kSH = kScreenH / kStride;

Region window_region(const Frame& final_frame, std::uint16_t root) {
  Region r{kSW, kSH, -1, -1};
  for (int y = 0; y < kSH; ++y)
    for (int x = 0; x < kSW; ++x)
      if (final_frame.px[static_cast<std::size_t>(y * kSW + x)] != root) {
        r.x0 = std::min(r.x0, x);
        r.y0 = std::min(r.y0, y);
        r.x1 = std::max(r.x1, x);
        r.y1 = std::max(r.y1, y);
      }
  return r;
}

bool has_content(const Frame& f, const Region& r) {
  std::unordered_map<std::uint16_t, int> count;
  int total = 0, top = 0;
  for (int y = r.y0; y <= r.y1; ++y)
    for (int x = r.x0; x <= r.x1; ++x) {
      top = std::max(top, ++count[f.px[static_cast<std::size_t>(y * kSW + x)]]);
      ++total;
    }
  return total > 0 && static_cast<double>(total - top) / total >= kContentShare;
}

double match(const Frame& f, const Frame& final_frame, const Region& r) {
  int same = 0, total = 0;
  for (int y = r.y0; y <= r.y1; ++y)
    for (int x = r.x0; x <= r.x1; ++x) {
      const auto i = static_cast<std::size_t>(y * kSW + x);
      same += f.px[i] == final_frame.px[i];
      ++total;
    }
  return total ? static_cast<double>(same) / total : 0;
}

struct Setup {
  std::string display, bus;
  fs::path work;
  fs::path rewrites;
};

std::map<std::string, std::string> home_env(const fs::path& home, const Setup& s) {
  for (const char* d : {"home", "home/.local/share", "home/.cache", "home/.config", "run"})
    fs::create_directories(home / d);
  fs::permissions(home / "run", fs::perms::owner_all);
  return {{"HOME", (home / "home").string()},
          {"XDG_DATA_HOME", (home / "home/.local/share").string()},
          {"XDG_CACHE_HOME", (home / "home/.cache").string()},
          {"XDG_CONFIG_HOME", (home / "home/.config").string()},
          {"XDG_RUNTIME_DIR", (home / "run").string()},
          {"DISPLAY", s.display},
          {"DBUS_SESSION_BUS_ADDRESS", s.bus},
          {"VORN_URL_REWRITES", s.rewrites.string()},
          {"VORN_URL_REWRITES_FALLBACK", s.rewrites.string()},
          {"LANGUAGE", "ru"},
          {"LANG", "ru_RU.UTF-8"}};
}

std::optional<Figures> run_once(const std::string& program, const fs::path& home, const Setup& s,
                                const std::string& label, const fs::path& shots,
                                const fs::path& trace) {
  Screen screen(s.display);
  if (!screen.ok()) {
    std::fprintf(stderr, "cannot read the screen of %s\n", s.display.c_str());
    return std::nullopt;
  }
  std::vector<Frame> frames;
  const auto start = Clock::now();
  const pid_t pid = spawn({program}, environment_with(home_env(home, s)), s.work / "programs.log");
  if (pid < 0) {
    std::fprintf(stderr, "cannot start %s\n", program.c_str());
    return std::nullopt;
  }
  current_tree.store(pid);
  Figures fig;
  bool measured_memory = false;
  std::map<pid_t, long long> before;
  for (auto next = start; Clock::now() - start < kIdleFrom + kIdleFor;) {
    std::this_thread::sleep_until(next);
    next += Clock::now() - start < kIdleFrom ? kTick : kSlowTick;
    if (!screen.grab()) break;
    const double t = seconds(Clock::now() - start);
    auto px = screen.sampled();
    if (frames.empty() || frames.back().px != px) frames.push_back({t, std::move(px)});
    if (!measured_memory && Clock::now() - start >= kMemoryAt) {
      const Memory m = tree_memory(pid);
      fig.pss = m.pss;
      fig.own = m.own;
      measured_memory = true;
    }
    if (before.empty() && Clock::now() - start >= kIdleFrom) before = tree_cpu(pid);
  }
  if (!shots.empty())
    write_png(shots / (label + ".png"), kScreenW, kScreenH,
              [&](int x, int y) { return screen.at(x, y); });
  const auto after = tree_cpu(pid);
  long long ticks = 0;
  for (const auto& [p, t] : after) ticks += t - (before.contains(p) ? before.at(p) : 0);
  fig.cpu = 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) /
            seconds(kIdleFor);
  end_tree(pid);
  current_tree.store(-1);

  if (frames.empty()) return std::nullopt;
  const Frame& last = frames.back();
  const Region region = window_region(last, frames.front().px.front());
  if (region.empty()) {
    std::fprintf(stderr, "%s: no window appeared\n", label.c_str());
    return std::nullopt;
  }
  for (const auto& f : frames)
    if (has_content(f, region)) {
      fig.first = f.t;
      break;
    }
  if (fig.first < 0) {
    // Nothing but a flat window until the end: counted as the end, a lower bound.
    std::fprintf(stderr, "%s: no content in %.0f s\n", label.c_str(),
                 seconds(kIdleFrom + kIdleFor));
    fig.first = fig.settled = seconds(kIdleFrom + kIdleFor);
    return fig;
  }
  for (std::size_t i = frames.size(); i-- > 0;)
    if (match(frames[i], last, region) < kSettledShare) {
      fig.settled = i + 1 < frames.size() ? frames[i + 1].t : last.t;
      break;
    }
  if (fig.settled < 0) fig.settled = frames.front().t;
  if (!trace.empty()) {
    // Every distinct picture of the start, small, named by its time.
    fs::create_directories(trace / label);
    for (const auto& f : frames) {
      char name[32];
      std::snprintf(name, sizeof name, "%06.0f.png", f.t * 1000);
      write_png(trace / label / name, kSW, kSH, [&](int x, int y) {
        const std::uint16_t p = f.px[static_cast<std::size_t>(y * kSW + x)];
        return static_cast<std::uint32_t>(((p & 0xF800) << 8) | ((p & 0x07E0) << 5) |
                                          ((p & 0x1F) << 3));
      });
    }
  }
  return fig;
}

// ---- the display and the bus ----

struct Background {
  pid_t xvfb = -1, bus = -1;
  ~Background() { end(); }
  void end() {
    for (pid_t p : {bus, xvfb})
      if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
      }
    bus = xvfb = -1;
  }
};
Background* background = nullptr;

// Interrupted: what this benchmark started ends with it.
void on_signal(int) {
  if (const pid_t p = current_tree.load(); p > 0) end_tree(p);
  if (background) background->end();
  _exit(130);
}

// Starts a helper that writes one line to the descriptor it is told (flag, then the number, glued
// or as the next argument); answers the line.
std::optional<std::string> start_with_line(std::vector<std::string> argv, const std::string& flag,
                                           bool glued, const fs::path& log, pid_t& pid) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const int w = fcntl(fds[1], F_DUPFD, 10);  // an inheritable copy for the helper
  close(fds[1]);
  if (glued) {
    argv.push_back(flag + std::to_string(w));
  } else {
    argv.push_back(flag);
    argv.push_back(std::to_string(w));
  }
  pid = spawn(argv, environment_with({}), log);
  close(w);
  if (pid < 0) return std::nullopt;
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  if (line.empty()) return std::nullopt;
  return line;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double minimum(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path build = VORN_BINARY_DIR;
  std::string launcher = (build / "de-radarede").string();
  std::string bare = (build / "bench/bench_bare_window").string();
  int rounds = 3;
  std::set<std::string> modes = {"fresh", "warm"};
  fs::path shots, trace;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view a = argv[i];
    if (a == "--launcher")
      launcher = argv[i + 1];
    else if (a == "--bare")
      bare = argv[i + 1];
    else if (a == "--rounds")
      rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--only")
      modes = {argv[i + 1]};
    else if (a == "--shots")
      shots = argv[i + 1];
    else if (a == "--trace")
      trace = argv[i + 1];
  }
  if (!shots.empty()) fs::create_directories(shots);

  char tmpl[] = "/tmp/vorn-bench-startup-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  Setup setup;
  setup.work = tmpl;

  // Every outside address goes to a loopback mirror with a small version manifest; the rest of
  // it answers 404 at once.
  vorn::test::FixtureServer mirror;
  nlohmann::json versions = nlohmann::json::array();
  for (const char* id : {"1.21.4", "1.21.1", "1.20.1", "1.19.2", "1.16.5", "1.12.2"})
    versions.push_back(
        {{"id", id},
         {"type", "release"},
         {"url", "https://piston-meta.mojang.com/v1/packages/00/" + std::string(id) + ".json"},
         {"time", "2024-12-03T10:12:57+00:00"},
         {"releaseTime", "2024-12-03T10:12:57+00:00"},
         {"sha1", std::string(40, '0')},
         {"complianceLevel", 1}});
  mirror.serve_json(
      "/piston-meta.mojang.com/mc/game/version_manifest_v2.json",
      {{"latest", {{"release", "1.21.4"}, {"snapshot", "1.21.4"}}}, {"versions", versions}});
  setup.rewrites = setup.work / "url-rewrites.json";
  std::ofstream(setup.rewrites) << nlohmann::json::array(
      {{{"from", "https://"}, {"to", mirror.url("/")}},
       {{"from", "http://skinsystem.ely.by/"}, {"to", mirror.url("/skinsystem.ely.by/")}}});

  Background bg;
  background = &bg;
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  const fs::path helpers_log = setup.work / "helpers.log";
  auto display = start_with_line({"Xvfb", "-screen", "0", "1920x1080x24", "-br", "-nolisten", "tcp",
                                  "-s", "0", "-dpms", "-noreset"},
                                 "-displayfd", false, helpers_log, bg.xvfb);
  if (!display) {
    std::fprintf(stderr, "Xvfb did not start (see %s)\n", helpers_log.c_str());
    return 1;
  }
  setup.display = ":" + *display;
  auto bus = start_with_line({"dbus-daemon", "--session", "--nofork", "--nopidfile"},
                             "--print-address=", true, helpers_log, bg.bus);
  if (!bus) {
    std::fprintf(stderr, "no session bus (see %s)\n", helpers_log.c_str());
    return 1;
  }
  setup.bus = *bus;

  std::printf(
      "start-up benchmark: launcher %s\n  bare window %s\n  %d round(s), %u processors, load %s\n",
      launcher.c_str(), bare.c_str(), rounds, std::thread::hardware_concurrency(),
      load_average().c_str());
  std::fflush(stdout);

  struct Row {
    std::vector<double> first, settled, pss, own, cpu;
  };
  std::map<std::string, std::map<std::string, Row>> rows;  // mode -> program -> figures
  const std::vector<std::pair<std::string, std::string>> programs = {{"bare", bare},
                                                                     {"launcher", launcher}};
  for (const std::string mode : {"fresh", "warm"}) {
    if (!modes.contains(mode)) continue;
    std::map<std::string, fs::path> warm_home;
    if (mode == "warm")
      for (const auto& [name, program] : programs) {
        warm_home[name] = setup.work / ("warm-" + name);
        run_once(program, warm_home[name], setup, mode + "-" + name + "-0", {}, {});
      }
    for (int r = 1; r <= rounds; ++r) {
      // The order turns each round, so a machine getting busier weighs on both alike.
      auto order = programs;
      if (r % 2 == 0) std::reverse(order.begin(), order.end());
      for (const auto& [name, program] : order) {
        const fs::path home = mode == "warm"
                                  ? warm_home[name]
                                  : setup.work / (mode + "-" + name + "-" + std::to_string(r));
        const std::string label = mode + "-" + name + "-" + std::to_string(r);
        auto fig = run_once(program, home, setup, label, shots, trace);
        if (!fig) {
          std::printf("%-6s %-8s round %d: failed\n", mode.c_str(), name.c_str(), r);
          continue;
        }
        auto& row = rows[mode][name];
        row.first.push_back(fig->first);
        row.settled.push_back(fig->settled);
        row.pss.push_back(fig->pss);
        row.own.push_back(fig->own);
        row.cpu.push_back(fig->cpu);
        std::printf(
            "%-6s %-8s round %d: first content %5.2f s, settled %5.2f s, PSS %4.0f MiB (own "
            "%4.0f), idle CPU %6.1f %% of a core  (load %s)\n",
            mode.c_str(), name.c_str(), r, fig->first, fig->settled, fig->pss, fig->own, fig->cpu,
            load_average().c_str());
        std::fflush(stdout);
      }
    }
  }

  std::printf("\nsummary (min / median of the rounds)\n");
  for (const auto& [mode, by] : rows) {
    for (const auto& [name, row] : by)
      std::printf(
          "%-6s %-8s first content %5.2f / %5.2f s, settled %5.2f / %5.2f s, PSS %4.0f / "
          "%4.0f MiB (own %4.0f / %4.0f), idle CPU %6.1f / %6.1f %%\n",
          mode.c_str(), name.c_str(), minimum(row.first), median(row.first), minimum(row.settled),
          median(row.settled), minimum(row.pss), median(row.pss), minimum(row.own), median(row.own),
          minimum(row.cpu), median(row.cpu));
    if (by.contains("bare") && by.contains("launcher")) {
      const Row& b = by.at("bare");
      const Row& l = by.at("launcher");
      auto ratio = [](const std::vector<double>& x, const std::vector<double>& y) {
        return median(y) > 0 ? median(x) / median(y) : 0;
      };
      std::printf(
          "%-6s launcher / bare (medians): first content %.2f×, settled %.2f×, PSS %.2f× (own "
          "%.2f×); idle CPU %.1f %% against %.1f %% of a core\n",
          mode.c_str(), ratio(l.first, b.first), ratio(l.settled, b.settled), ratio(l.pss, b.pss),
          ratio(l.own, b.own), median(l.cpu), median(b.cpu));
    }
  }
  std::printf("load at the end %s\n", load_average().c_str());
  std::error_code ec;
  fs::remove_all(setup.work, ec);
  return 0;
}
