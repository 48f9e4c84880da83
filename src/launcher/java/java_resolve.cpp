/*
 * Decides which Java runs a game version and keeps a list of the Javas found on the computer. A
 * version's JSON becomes a requirement, and the choice tries three sources in turn: runtimes the
 * launcher already has, a download, then the computer's scan; a failed source is logged or
 * remembered and the next one tried, except that a cancelled download ends the search. The scan
 * gathers candidate homes, runs what remains after removing duplicates, and stores the result in
 * the Java cache file and in a map in memory. One mutex covers both, so scans never overlap.
 */
#include "launcher/java/java_resolve.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "core/json.h"
#include "launcher/base/console_bus.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "launcher/java/java_runtime.h"
#include "launcher/java/java_vendors.h"
#include "platform/platform.h"

namespace vorn {

namespace {

// ---- Scan ----

struct Candidate {
  // Unchecked at this stage: it may not exist, may be a symbolic link, or may hold no bin/java.
  fs::path home;
  std::string origin;
};

// Appends the direct subfolders of `dir`, links to folders included. A `dir` that can't be opened
// adds nothing, so callers list places that may not exist.
void add_children(std::vector<Candidate>& out, const fs::path& dir, std::string_view origin,
                  std::string_view name_prefix = {}) {
  std::error_code ec;
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (!name_prefix.empty() && !e.path().filename().string().starts_with(name_prefix)) continue;
    std::error_code e2;
    if (fs::is_directory(e.path(), e2)) found.push_back(e.path());
  }
  // Directory order is unspecified; sorting fixes which of two links to the same Java comes first
  // and so gives it its label.
  std::sort(found.begin(), found.end());
  for (auto& p : found) out.push_back({p, std::string(origin)});
}

// Order matters here: scan_now keeps the first candidate for a home, so a Java reachable through
// both JAVA_HOME and /usr/lib/jvm is labelled "JAVA_HOME".
std::vector<Candidate> scan_candidates() {
  std::vector<Candidate> out;
  if (auto jh = platform::env("JAVA_HOME")) out.push_back({fs::path(*jh), "JAVA_HOME"});
  if (auto path = platform::env("PATH")) {
    std::stringstream ss(*path);
    for (std::string dir; std::getline(ss, dir, ':');) {
      if (dir.empty()) continue;
      std::error_code ec;
      fs::path exe = fs::path(dir) / "java";
      if (!fs::is_regular_file(exe, ec)) continue;
      // /usr/bin/java is often a chain of links. Followed to /usr/lib/jvm/java-17/bin/java, it
      // gives the home two levels up, /usr/lib/jvm/java-17. A real file outside a "bin" folder has
      // no home to derive and is skipped.
      fs::path real = fs::canonical(exe, ec);
      if (ec || real.parent_path().filename() != "bin") continue;
      out.push_back({real.parent_path().parent_path(), "PATH"});
    }
  }
  add_children(out, "/usr/lib/jvm", "системная");
  add_children(out, "/usr/java", "системная");
  // Listed both as a home itself and, on the next line, as a folder of homes, since either layout
  // can be found there.
  out.push_back({"/opt/java", "системная"});
  add_children(out, "/opt/java", "системная");
  add_children(out, "/opt", "системная", "jdk");
  const fs::path home = platform::home_dir();
  add_children(out, home / ".sdkman/candidates/java", "SDKMAN");
  add_children(out, home / ".jdks", "~/.jdks");
  return out;
}

// Does the slow work, starting a JVM for each distinct home that passes the file checks. The cheap
// filters therefore come first, and the caller holds the scan mutex.
std::vector<JavaInstallation> scan_now() {
  std::optional<fs::path> own;
  if (auto d = java_runtimes_dir()) {
    std::error_code ec;
    // The weak form also resolves a runtimes folder that does not exist yet, and makes it
    // comparable with the canonical homes below.
    own = fs::weakly_canonical(*d, ec);
  }
  std::set<fs::path> seen;
  std::vector<JavaInstallation> found;
  for (const auto& c : scan_candidates()) {
    std::error_code ec;
    fs::path exe = runtime_java_executable(c.home);
    if (!fs::is_regular_file(exe, ec)) continue;
    fs::path real_exe = fs::canonical(exe, ec);
    if (ec) continue;
    // The home comes from the resolved executable, so aliases such as a "default" link collapse
    // into one entry. If bin/java links to ../jre/bin/java, the home becomes the jre folder.
    fs::path home = real_exe.parent_path().filename() == "bin"
                        ? real_exe.parent_path().parent_path()
                        : fs::weakly_canonical(c.home, ec);
    if (!seen.insert(home).second) continue;
    if (own) {
      // Relative to /data/vers, /data/vers/java17 gives "java17" and is skipped, while
      // /usr/lib/jvm/x gives a path starting with ".." and stays.
      auto rel = home.lexically_relative(*own);
      if (!rel.empty() && *rel.begin() != "..") continue;  // the launcher's own runtimes
    }
    auto major = java_version_output(exe);
    if (!major) continue;
    if (!java_is_64bit(exe)) continue;
    found.push_back(
        {home.string(), *major, "Java " + std::to_string(*major) + " (" + c.origin + ")"});
  }
  // Newest major first, then path, so the same set of Javas gives the same list whatever order the
  // candidates came in.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    if (a.major != b.major) return a.major > b.major;
    return a.path < b.path;
  });
  return found;
}

// Held through a whole scan: a second caller without refresh waits, then gets the finished answer
// instead of starting its own JVMs.
std::mutex g_scan_mutex;
std::map<fs::path, SystemJavaScan> g_scan_memory;  // by cache file, so data roots never mix

// One malformed entry rejects the whole list, which leads to a fresh scan unless memory has an
// answer. A missing label reads as empty, and a scannedAt that is not a string as none.
std::optional<SystemJavaScan> read_scan_cache(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  auto j = core::parse_json_or_discarded(ss.str());
  if (!j.is_object() || !j.contains("installations") || !j["installations"].is_array())
    return std::nullopt;
  SystemJavaScan scan;
  if (j.contains("scannedAt") && j["scannedAt"].is_string())
    scan.scanned_at = j["scannedAt"].get<std::string>();
  for (const auto& e : j["installations"]) {
    if (!e.is_object() || !e.contains("path") || !e["path"].is_string() || !e.contains("major") ||
        !e["major"].is_number_unsigned())
      return std::nullopt;
    scan.installations.push_back(
        {e["path"].get<std::string>(), e["major"].get<std::uint32_t>(), e.value("label", "")});
  }
  return scan;
}

}  // namespace

// These key names are the ones read_scan_cache looks for; change them together.
nlohmann::ordered_json to_json(const JavaInstallation& inst) {
  return {{"path", inst.path}, {"major", inst.major}, {"label", inst.label}};
}

nlohmann::ordered_json to_json(const SystemJavaScan& scan) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& i : scan.installations) list.push_back(to_json(i));
  return {{"installations", std::move(list)}, {"scannedAt", core::nullable_json(scan.scanned_at)}};
}

// Splits the time into whole seconds for gmtime_r and a nanosecond remainder for the fraction.
std::string scan_time_text(std::chrono::system_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns / 1'000'000'000;
  std::int64_t frac = ns % 1'000'000'000;
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder. Half a
  // second before the epoch gives secs 0 and frac -500000000, corrected to -1 and 500000000:
  // 23:59:59.500.
  if (frac < 0) {
    frac += 1'000'000'000;
    --secs;
  }
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  if (frac != 0) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%09lld", static_cast<long long>(frac));
    std::string f = digits;
    // Zero padding to nine digits comes first so that cutting keeps the place value: 45000 ns is
    // "000045000" and becomes ".000045", 120000000 ns becomes ".120", and 1500 ns keeps all nine
    // digits.
    if (frac % 1'000'000 == 0)
      f.resize(3);
    else if (frac % 1'000 == 0)
      f.resize(6);
    out += "." + f;
  }
  return out + "Z";
}

// The file is preferred to memory; memory answers when the file is missing or holds no usable
// list, for instance after a failed save.
Result<SystemJavaScan> java_resolve_scan_system(bool refresh) {
  const fs::path cache = TRY(system_java_cache_path());
  std::lock_guard lock(g_scan_mutex);
  if (!refresh) {
    if (auto cached = read_scan_cache(cache)) return *cached;
    if (auto it = g_scan_memory.find(cache); it != g_scan_memory.end()) return it->second;
  }
  SystemJavaScan scan;
  scan.installations = scan_now();
  scan.scanned_at = scan_time_text(std::chrono::system_clock::now());
  // Stored before the file is written, so a failed write, which is only logged, does not cost the
  // next caller another scan.
  g_scan_memory[cache] = scan;
  // The file also holds what each Java said of itself (java_probe); only the scan's members change.
  const auto members = to_json(scan);
  auto saved = update_java_cache_file([&](nlohmann::ordered_json& doc) {
    for (const auto& [key, value] : members.items()) doc[key] = value;
  });
  if (!saved)
    launcher_log_write("Java: не получилось сохранить список Java с компьютера: " + saved.error());
  return scan;
}

// ---- Requirement ----

JavaRequirement java_requirement_for(const nlohmann::json& doc,
                                     std::optional<std::uint32_t> java_min) {
  // Starts as "at least 8", which stands when the document names neither the wrapper nor a usable
  // major.
  JavaRequirement req;
  if (doc.is_object() &&
      doc.value("mainClass", nlohmann::json()) == "net.minecraft.launchwrapper.Launch") {
    req = {JavaRequirement::Kind::Exactly, 8};
  } else if (doc.is_object() && doc.contains("javaVersion") && doc["javaVersion"].is_object() &&
             doc["javaVersion"].contains("majorVersion") &&
             doc["javaVersion"]["majorVersion"].is_number_unsigned()) {
    // A version that declares less than 8 is still raised to 8.
    req = {JavaRequirement::Kind::AtLeast,
           std::max<std::uint32_t>(8, doc["javaVersion"]["majorVersion"].get<std::uint32_t>())};
  }
  // A minimum of 17 turns "exactly 8" into "at least 17", and 11 leaves "at least 17" alone. The
  // test for 9 matters for "exactly 8": a minimum of 8 or less must not loosen it.
  if (java_min && (*java_min > req.major || req.kind == JavaRequirement::Kind::Exactly) &&
      *java_min >= 9)
    req = {JavaRequirement::Kind::AtLeast, std::max(*java_min, req.major)};
  return req;
}

std::string java_requirement_words(const JavaRequirement& req) {
  if (req.kind == JavaRequirement::Kind::Exactly) return "ровно Java " + std::to_string(req.major);
  return "Java " + std::to_string(req.major) + " или новее";
}

// ---- Choice ----

Result<JavaChoice> ensure_java_for_version(AppHandle& app, const core::http::Client& client,
                                           const HomePersist& settings, const JavaRequirement& req,
                                           const EnsureJavaOptions& options) {
  // An unset or unknown vendor falls back to temurin. The result must be an id in the vendor
  // table, because step 2 dereferences the lookup.
  const std::string preferred = settings.java_vendor && find_java_vendor(*settings.java_vendor)
                                    ? *settings.java_vendor
                                    : "temurin";

  // 1. A launcher runtime that fits, the preferred vendor's first, then the smallest major.
  if (auto rows = list_launcher_runtimes()) {
    // Rows carry the vendor's display name, not its id, so the comparison needs the name too.
    const std::string preferred_name = java_vendor_name(preferred);
    const LauncherRuntimeRow* best = nullptr;
    // The lowest tuple wins, and false sorts before true. For "at least 17", the preferred
    // vendor's 21 therefore beats another vendor's 17; the key settles equal majors.
    auto rank = [&](const LauncherRuntimeRow& r) {
      return std::tuple(r.vendor != preferred_name, r.major, r.meta_key);
    };
    for (const auto& r : *rows)
      if (req.accepts(r.major) && (!best || rank(r) < rank(*best))) best = &r;
    if (best) {
      JavaChoice c{best->java_executable, "launcher", best->major,
                   "Java " + std::to_string(best->major) + " лаунчера (" + best->meta_key + ")"};
      launcher_log_write("Java: беру " + c.description);
      return c;
    }
  } else {
    launcher_log_write("Java: не прочитать папку Java лаунчера: " + rows.error());
  }

  // 2. A download: the smallest fitting major the preferred vendor offers, else Temurin's.
  std::string download_error;
  // Takes the first fitting entry, so it finds the smallest major only while the vendor's list is
  // in ascending order.
  auto pick = [&](const JavaVendor& v) -> std::optional<std::uint32_t> {
    for (auto m : v.majors)
      if (req.accepts(m)) return m;
    return std::nullopt;
  };
  const JavaVendor* vendor = find_java_vendor(preferred);
  auto major = pick(*vendor);
  if (!major) {
    vendor = find_java_vendor("temurin");
    major = pick(*vendor);
  }
  if (!major) {
    // Kept rather than returned, because a Java of the computer may still fit.
    download_error = no_package_text(vendor->id, req.major);
  } else {
    RuntimeInstallOptions io;
    io.console_phase = options.phase;
    io.cancel = options.cancel;
    auto installed = install_launcher_runtime(app, client, vendor->id, *major, io);
    if (installed) {
      JavaChoice c{installed->java_executable, "launcher", installed->major,
                   "скачанная " + vendor->name + " " + std::to_string(*major) + " (" +
                       installed->meta_key + ")"};
      launcher_log_write("Java: беру " + c.description);
      return c;
    }
    // Cancelling must stop here; falling through to step 3 could return a Java and let a cancelled
    // install go on.
    if (installed.error().is(ErrorKind::Cancelled)) return fail(installed.error());
    download_error = installed.error();
    launcher_log_write("Java: не получилось скачать свою Java: " + download_error);
  }

  // 3. A Java of the computer, the smallest fitting major.
  if (auto scan = java_resolve_scan_system(false)) {
    // Strictly smaller wins, so among equal majors the earlier in the list is taken. A failed scan
    // simply leaves this step without a result.
    const JavaInstallation* best = nullptr;
    for (const auto& i : scan->installations)
      if (req.accepts(i.major) && (!best || i.major < best->major)) best = &i;
    if (best) {
      JavaChoice c{runtime_java_executable(best->path), "computer", best->major,
                   "Java " + std::to_string(best->major) + " с компьютера (" + best->path + ")"};
      launcher_log_write("Java: беру " + c.description);
      return c;
    }
  }
  if (download_error.empty()) return fail("Java не найдена");
  return fail(download_error);
}

// Passes no per-instance minimum, so the requirement comes from the version document alone.
Result<JavaChoice> check_java_for_install(AppHandle& app, const core::http::Client& client,
                                          const HomePersist& settings, std::string_view version_id,
                                          const nlohmann::json& merged_version,
                                          std::string_view phase, core::CancelToken cancel) {
  console_bus_emit_progress(app, phase, 0, 1,
                            progress_params("progress.checkingJava", nlohmann::json::object()),
                            ProgressVariant::Indeterminate);
  JavaRequirement req = java_requirement_for(merged_version);
  launcher_log_write("Java: версии " + std::string(version_id) + " нужна " +
                     java_requirement_words(req));
  EnsureJavaOptions options;
  options.phase = std::string(phase);
  options.cancel = cancel;
  return ensure_java_for_version(app, client, settings, req, options);
}

}  // namespace vorn
