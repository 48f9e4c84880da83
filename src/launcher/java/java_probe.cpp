/*
 * Finds the major version and word size of Java executables and remembers the answers, so that an
 * unchanged file need not be started again. A probe looks in a map in memory, filled from the
 * cache file on first use, and accepts an entry only while the file's size and write time still
 * match. Otherwise it asks the executable, then stores the answer in the map and rewrites the
 * cache file. One mutex guards the map and the set of files read, another the rewriting of the
 * cache file; the code here never holds both at once.
 */
#include "launcher/java/java_probe.h"

#include <cctype>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "platform/platform.h"

namespace vorn {

namespace {

// The leading decimal number of a text, if any.
std::optional<std::uint32_t> leading_number(std::string_view s) {
  // At most nine digits are taken, so the value stays at or below 999999999 and fits 32 bits.
  // "17.0.1" gives 17, and a text that starts with a letter gives none.
  std::size_t n = 0;
  while (n < s.size() && n < 9 && std::isdigit(static_cast<unsigned char>(s[n]))) ++n;
  if (n == 0) return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(std::string(s.substr(0, n))));
}

// ---- What an executable is ----

struct Stamp {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;  // Unix time
  bool operator==(const Stamp&) const = default;
};

struct Identity {
  std::string path;  // symbolic links followed
  Stamp stamp;
};

std::optional<Identity> identify(const fs::path& executable) {
  std::error_code ec;
  // Following links first lets every link to one executable share a single remembered answer. Any
  // failure in this function gives no identity; the probe then still runs, but its answer is not
  // remembered.
  fs::path real = fs::canonical(executable, ec);
  if (ec) return std::nullopt;
  const auto size = fs::file_size(real, ec);
  if (ec) return std::nullopt;
  const auto written = fs::last_write_time(real, ec);
  if (ec) return std::nullopt;
  // The file clock's epoch differs between standard libraries, so the time is turned into Unix
  // time before it is kept in the cache file.
  const auto unix_time = std::chrono::file_clock::to_sys(written).time_since_epoch();
  return Identity{real.string(),
                  {size, std::chrono::duration_cast<std::chrono::nanoseconds>(unix_time).count()}};
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A file's time comes from a coarse clock: one written again within the same step keeps its
// time. An answer is kept only for a file that was last written well before it was asked, so
// any later write shows as a newer time.
constexpr std::int64_t kSettledNs = 2'000'000'000;

// ---- Remembered answers ----

struct Remembered {
  Stamp stamp;
  JavaProbe probe;
};

std::mutex g_mutex;
std::map<std::string, Remembered> g_probes;  // by executable path, links followed
std::set<fs::path> g_files_read;             // cache files already taken into memory
std::mutex g_file_mutex;                     // one writer of the cache file at a time

// The "probes" member of the cache file: [{path, size, mtime, major, bits64?}].
void read_cache_file_locked() {
  auto file = system_java_cache_path();
  // The caller holds g_mutex. The path is marked as read before the reading starts, so a missing
  // or malformed file is not tried again at each probe.
  if (!file || !g_files_read.insert(*file).second) return;
  auto text = core::read_file(*file);
  if (!text) return;
  const auto doc = core::parse_json_or_discarded(*text);
  const nlohmann::json* list = core::json_array(doc, "probes");
  if (!list) return;
  for (const auto& e : *list) {
    auto path = core::json_opt_string(e, "path");
    // The defaults of -1 and 0 lie outside the accepted ranges, so an entry that lacks a size or a
    // major version is skipped by the test below. The other entries are still used.
    const auto size = core::json_int(e, "size", -1);
    const auto major = core::json_int(e, "major", 0);
    const nlohmann::json* mtime = core::json_member(e, "mtime");
    if (!path || size < 0 || major <= 0 || major > 999 || !mtime || !mtime->is_number_integer())
      continue;
    Remembered r{{static_cast<std::uint64_t>(size), mtime->get<std::int64_t>()},
                 {static_cast<std::uint32_t>(major), std::nullopt}};
    if (const nlohmann::json* bits = core::json_member(e, "bits64"); bits && bits->is_boolean())
      r.probe.bits64 = bits->get<bool>();
    g_probes.try_emplace(*path, r);  // what this process asked itself wins
  }
}

// Writes the remembered answers whose executables are still as they were.
void save_probes() {
  // The map is copied so that the file checks and the write below run without g_mutex, and other
  // probes need not wait for the disk.
  std::vector<std::pair<std::string, Remembered>> snapshot;
  {
    std::lock_guard lock(g_mutex);
    snapshot.assign(g_probes.begin(), g_probes.end());
  }
  auto list = nlohmann::ordered_json::array();
  for (const auto& [path, r] : snapshot) {
    auto now = identify(path);
    // An entry whose executable is gone or changed is left out of the file. It may stay in memory,
    // where the stamp comparison keeps it from being used.
    if (!now || now->stamp != r.stamp) continue;
    nlohmann::ordered_json e{{"path", path},
                             {"size", r.stamp.size},
                             {"mtime", r.stamp.mtime_ns},
                             {"major", r.probe.major}};
    if (r.probe.bits64) e["bits64"] = *r.probe.bits64;
    list.push_back(std::move(e));
  }
  auto saved =
      update_java_cache_file([&](nlohmann::ordered_json& doc) { doc["probes"] = std::move(list); });
  if (!saved) launcher_log_write("Java: не получилось запомнить ответы Java: " + saved.error());
}

}  // namespace

// Takes the quoted text after the marker. The old scheme puts "1." before the major number:
// "1.8.0" becomes "8.0" and gives 8, while "17.0.1" gives 17 directly. A major of 0 counts as
// unreadable.
std::optional<std::uint32_t> parse_java_version_major(std::string_view output) {
  constexpr std::string_view marker = "version \"";
  auto pos = output.find(marker);
  if (pos == std::string_view::npos) return std::nullopt;
  std::string_view v = output.substr(pos + marker.size());
  v = v.substr(0, v.find('"'));
  if (v.starts_with("1.")) v.remove_prefix(2);
  auto major = leading_number(v);
  if (!major || *major == 0) return std::nullopt;
  return major;
}

std::optional<std::uint32_t> java_version_output(const fs::path& executable) {
  platform::ProcessSpec spec;
  spec.program = executable;
  spec.args = {"-version"};
  auto out = platform::run_process(spec, std::chrono::seconds(15));
  if (!out) return std::nullopt;
  // The JVM prints its -version text to the error stream, so that is searched first and the normal
  // output is the fallback.
  if (auto m = parse_java_version_major(out->err)) return m;
  return parse_java_version_major(out->out);
}

bool java_is_64bit(const fs::path& executable) {
  std::ifstream in(executable, std::ios::binary);
  unsigned char h[20] = {};
  if (in.read(reinterpret_cast<char*>(h), sizeof h) && h[0] == 0x7f && h[1] == 'E' && h[2] == 'L' &&
      h[3] == 'F') {
    // Byte 5 tells the byte order and bytes 18 and 19 hold the machine number. In a little-endian
    // file 0x3e 0x00 reads as 62. A native executable for another processor answers false, even a
    // 64-bit one.
    const unsigned machine = h[5] == 1 ? (h[18] | (h[19] << 8)) : ((h[18] << 8) | h[19]);
    return h[4] == 2 && machine == 62;  // ELFCLASS64, EM_X86_64
  }
  // Not a native executable (a launcher script): ask the JVM behind it.
  platform::ProcessSpec spec;
  spec.program = executable;
  spec.args = {"-XshowSettings:properties", "-version"};
  auto out = platform::run_process(spec, std::chrono::seconds(15));
  if (!out) return false;
  return (out->err + out->out).find("sun.arch.data.model = 64") != std::string::npos;
}

std::optional<JavaProbe> probe_java(const fs::path& executable, bool with_word_size) {
  const std::int64_t asked_at = now_ns();
  // Identified before the executable is run: if the file is replaced meanwhile, the answer is
  // stored under the old stamp and will not match the new file.
  const auto id = identify(executable);
  std::optional<JavaProbe> known;
  if (id) {
    std::lock_guard lock(g_mutex);
    read_cache_file_locked();
    if (auto it = g_probes.find(id->path); it != g_probes.end() && it->second.stamp == id->stamp)
      known = it->second.probe;
  }
  // An entry may hold the version without the word size. When the word size is wanted too, the
  // known version is reused below and only the missing part is asked.
  if (known && (!with_word_size || known->bits64)) return known;

  JavaProbe probe;
  if (known) {
    probe = *known;
  } else {
    auto major = java_version_output(executable);
    // A failure is not remembered, so the next probe of this file tries again.
    if (!major) return std::nullopt;
    probe.major = *major;
  }
  if (with_word_size) probe.bits64 = java_is_64bit(executable);
  // A file written at second 100 and asked at 101 is answered but not remembered, as 100 is not
  // below 99. Asked at 103 it is remembered, as 100 is below 101.
  if (id && id->stamp.mtime_ns < asked_at - kSettledNs) {
    {
      std::lock_guard lock(g_mutex);
      g_probes[id->path] = {id->stamp, probe};
    }
    save_probes();
  }
  return probe;
}

Result<void> update_java_cache_file(const std::function<void(nlohmann::ordered_json&)>& edit) {
  const fs::path file = TRY(system_java_cache_path());
  // Held from the read to the write, so two edits in this process cannot undo each other. The edit
  // gets the whole document and members it leaves alone are written back; an unreadable file or
  // one that is not an object starts as an empty object.
  std::lock_guard lock(g_file_mutex);
  nlohmann::ordered_json doc;
  if (auto text = core::read_file(file)) doc = core::parse_ordered_json_or_discarded(*text);
  if (!doc.is_object()) doc = nlohmann::ordered_json::object();
  edit(doc);
  return core::write_file_atomic(file, core::dump_pretty(doc));
}

void java_probe_forget_for_tests() {
  std::lock_guard lock(g_mutex);
  g_probes.clear();
  // Without this the emptied map would stay empty, because the cache file would still count as
  // read.
  g_files_read.clear();
}

}  // namespace vorn
