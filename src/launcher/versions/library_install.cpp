/*
 * Puts the library files of a merged version document on disk and answers the class-path list.
 * install_libraries unpacks natives first, then runs a parallel batch for missing plain artifacts,
 * then a sequential pass that has the final word: it finds what the batch fetched, fetches what is
 * still missing and collects the paths in document order. The batch may therefore leave a failed
 * file behind without failing the install. The passes share library_rules_allow and the listed_*
 * readers, so they agree on which entries apply and what a file should look like.
 */
#include "launcher/versions/library_install.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>

#include "core/archive.h"
#include "core/endpoints.h"
#include "core/fs_util.h"
#include "core/json.h"
#include "core/throttle.h"
#include "core/unicode_text.h"
#include "launcher/base/console_bus.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/log_lines.h"

namespace vorn {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using core::DownloadFailureKind;

// Path fragments that make a library optional even without a flag in its entry; is_optional finds
// them anywhere in the path, so "tv/twitch/twitch/5.16/twitch-5.16.jar" matches the first.
constexpr std::array<std::string_view, 3> kOptionalMarkers = {"tv/twitch/", "lwjgl-platform",
                                                              "jinput-platform"};

// Feeds log lines only, so a size that cannot be read becomes the fallback instead of an error.
std::uint64_t file_size_or(const fs::path& p, std::uint64_t fallback) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? fallback : n;
}

// Looks at the path itself and does not follow a link; a status error reads as absent.
bool exists_any(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Present as a plain artifact: a non-empty file, of the listed size when the document gives one.
bool artifact_present(const fs::path& target, std::uint64_t size) {
  std::error_code ec;
  const auto n = fs::file_size(target, ec);
  if (ec || n == 0) return false;
  // With a listed size of 1000 a file of 999 bytes is fetched again; with 0 (not listed) it is
  // kept.
  return size == 0 || size == n;
}

core::DownloadItem download_item(std::string url, fs::path target, std::optional<std::string> sha1,
                                 std::uint64_t size) {
  // Size 0 is passed on as nullopt: the length is unknown, not an expected empty file.
  return {std::move(url), std::move(target), std::move(sha1),
          size ? std::optional(size) : std::nullopt};
}

// Settings common to the batch and to single files; fetch_to raises retries to 1 on its own copy.
core::DownloadOptions download_options(std::size_t concurrency, core::CancelToken cancel) {
  core::DownloadOptions o;
  o.concurrency = concurrency;
  o.retries = 0;  // the second chance is the sequential pass
  o.cancel = cancel;
  o.byte_counter = &downloaded_bytes_total;
  o.describe_error = download_error_text;
  return o;
}

// One file with one retry; the failure keeps its kind for the caller to decide on.
std::optional<core::DownloadFailure> fetch_to(const core::http::Client& client,
                                              core::CancelToken cancel, const std::string& url,
                                              const fs::path& target,
                                              std::optional<std::string> sha1, std::uint64_t size) {
  auto options = download_options(1, cancel);
  options.retries = 1;
  auto failed = core::download_many(client, {download_item(url, target, std::move(sha1), size)},
                                    options, core::keep_going);
  // One item went in, so failed is either empty or has this file's failure at its front.
  if (failed.empty()) return std::nullopt;
  return std::move(failed.front().failure);
}

// Mebibytes with one decimal: 1572864 bytes give "1.5".
std::string mib1(std::uint64_t bytes) {
  return fmt::format("{:.1f}", static_cast<double>(bytes) / 1048576.0);
}

// Progress of the sequential pass, counted in entries; the batch reports through
// emit_libraries_progress under the same "libraries" stage.
void report_entry(AppHandle& app, std::uint32_t done, std::uint32_t total) {
  console_bus_emit_progress(
      app, "libraries", done, total,
      progress_params("progress.libraries", json{{"done", done}, {"total", total}}),
      ProgressVariant::Determinate);
}

// True lets the sequential pass log a failed download of a "downloads" entry and go on without the
// file.
bool is_optional(const json& entry, const std::string& path) {
  if (core::json_bool(entry, "optional")) return true;
  return std::ranges::any_of(kOptionalMarkers,
                             [&](std::string_view m) { return path.find(m) != std::string::npos; });
}

// Takes each entry that applies, looks up the classifier jar for this system, fetches it when
// absent and unpacks it. Entries without "downloads" or without a matching classifier are passed
// over, but a classifier that lacks its url or path ends the install.
Result<void> natives_pass(const core::http::Client& client, const json& list,
                          const fs::path& libraries_dir, const fs::path& natives_dir,
                          core::CancelToken cancel) {
  for (const auto& entry : list) {
    if (cancel) return core::cancelled();
    if (!entry.is_object() || !library_rules_allow(entry)) continue;
    const json* downloads = core::json_object(entry, "downloads");
    if (!downloads) continue;
    for (std::string_view key : native_classifier_keys) {
      const json* classifiers = core::json_object(*downloads, "classifiers");
      if (!classifiers) continue;
      const json* native = core::json_object(*classifiers, key);
      if (!native) continue;
      auto url = core::json_opt_string(*native, "url");
      if (!url) return fail("native: нет url");
      auto path = core::json_opt_string(*native, "path");
      if (!path) return fail("native: нет path");
      auto jar = core::safe_join(libraries_dir, *path);
      if (!jar) return fail("native: небезопасный путь «" + *path + "»");
      if (exists_any(*jar)) {
        launcher_log_write("native " + std::string(key) + " уже есть: " + jar->string());
      } else {
        launcher_log_write("GET " + *url);
        launcher_log_write("native " + std::string(key) + ": загрузка " + *path);
        if (auto failed =
                fetch_to(client, cancel, *url, *jar, listed_sha1(*native), listed_size(*native)))
          return fail(failed->error());
      }
      // Runs for a jar that was already on disk too, because the natives folder may be new or
      // emptied while the jar stayed.
      TRY(unpack_natives(*jar, natives_dir));
    }
  }
  return {};
}

// Step 4: plain https artifacts that are missing, in one batch of 8 at a time. A file that
// fails is logged and left to the sequential pass, which tries it once more on its own; only a
// cancel or a local I/O failure ends the install here.
Result<void> parallel_pass(AppHandle& app, const core::http::Client& client, const json& libraries,
                           const fs::path& libraries_dir, core::CancelToken cancel) {
  // Holds only files that are really missing, so the file count and byte total shown to the player
  // cover this batch's own work.
  std::vector<LibraryArtifact> artifacts;
  std::set<std::string> taken;
  for (const auto& entry : libraries) {
    if (!entry.is_object() || !library_rules_allow(entry)) continue;
    const json* downloads = core::json_object(entry, "downloads");
    const json* artifact = downloads ? core::json_object(*downloads, "artifact") : nullptr;
    if (!artifact) continue;
    auto path = core::json_opt_string(*artifact, "path");
    auto url = core::json_opt_string(*artifact, "url");
    if (!path || !url) continue;
    std::string trimmed = core::trim_unicode_copy(*url);
    // An empty address or another scheme is left to the sequential pass, which can also build an
    // address from the entry's base or the official server.
    if (!trimmed.starts_with("https://")) continue;
    // Two entries with one path would have two downloads writing the same target at once; the
    // first one wins.
    if (!taken.insert(*path).second) continue;
    auto target = core::safe_join(libraries_dir, *path);
    if (!target) continue;  // the sequential pass refuses it with its own text
    const auto size = listed_size(*artifact);
    if (artifact_present(*target, size)) continue;
    artifacts.push_back({*path, std::move(trimmed), *target, size, listed_sha1(*artifact)});
  }
  if (artifacts.empty()) return {};

  std::uint64_t total = 0;
  // Files without a listed size add 0. When none lists a size the total is 0, and
  // emit_libraries_progress falls back to counting files.
  for (const auto& a : artifacts) total += a.size;
  const auto n = static_cast<std::uint32_t>(artifacts.size());
  launcher_log_write("Библиотеки: качаю " + std::to_string(n) + " файлов (" + mib1(total) +
                     " МБ) в " + std::to_string(kLibraryDownloadPermits) + " потоков");
  emit_libraries_progress(app, 0, n, 0, total);

  std::vector<core::DownloadItem> items;
  items.reserve(artifacts.size());
  for (const auto& a : artifacts) items.push_back(download_item(a.url, a.target, a.sha1, a.size));
  // Finds the artifact by the item's position in items, so the callbacks must receive references
  // into that vector and not copies, and both vectors must keep the same order. For the third item
  // the distance is 2, which selects artifacts[2].
  auto artifact_of = [&](const core::DownloadItem& item) -> const LibraryArtifact& {
    return artifacts[static_cast<std::size_t>(&item - items.data())];
  };
  std::uint32_t done = 0;
  std::uint64_t got = 0;
  core::Throttle report;
  (void)report.due();  // the interval counts from the start of the batch
  LogLines lines;
  auto options = download_options(kLibraryDownloadPermits, cancel);
  options.on_file_start = [&](const core::DownloadItem& item) {
    lines.add("Библиотека: загрузка " + artifact_of(item).path);
  };
  options.on_file_done = [&](std::size_t, std::size_t, const core::DownloadItem& item) {
    const LibraryArtifact& a = artifact_of(item);
    // A listed size was checked on arrival; only a file without one is measured.
    lines.add("Библиотека: записана " + a.path + " (" +
              std::to_string(a.size ? a.size : file_size_or(a.target, 0)) + " байт)");
    ++done;
    // Adds the same listed size that went into total, so a finished file moves the bar by its own
    // share and an unlisted one by 0.
    got += a.size;
    // Log lines gather between reports and go out with the throttled progress event; the flush
    // after the batch writes the remainder.
    if (report.due()) {
      lines.flush();
      emit_libraries_progress(app, done, n, got, total);
    }
  };
  const auto failed = core::download_many(client, items, options, core::keep_going);
  lines.flush();

  // The whole list is searched for a cancel before any I/O failure is considered, so a stopped
  // install is reported as cancelled whichever file failed first.
  for (const auto& f : failed)
    if (f.failure.kind == DownloadFailureKind::Cancelled) return core::cancelled();
  for (const auto& f : failed)
    if (f.failure.kind == DownloadFailureKind::Io) return fail(f.failure.error());
  for (const auto& f : failed) {
    // f.index is a position in items, which was built from artifacts in the same order.
    lines.add("Библиотека " + artifacts[f.index].path + ": не скачалась сразу (" + f.failure.text +
              "), попробую ещё раз по очереди");
  }
  lines.flush();
  // Ends the batch with a full bar even if some files failed; the sequential pass then starts its
  // own count by entries.
  emit_libraries_progress(app, n, n, total, total);
  return {};
}

// The wording sequential_pass uses for one list. The sets below are filled by position, so a new
// field has to be added at the same place in both. An empty loading text turns that log line off.
struct PassTexts {
  std::string present, present_legacy, get_prefix, loading, loading_legacy, skipped, written,
      written_legacy, no_path, coordinate, unsafe;
};

// Walks the list in document order, which becomes the class-path order through result; a null
// result means the caller wants no paths. An entry with "downloads" is handled by its artifact,
// with size, hash and the optional rule; any other is resolved from its Maven name. first and
// total place the list in a shared count: after 40 libraries, 3 mavenFiles are called with first
// 40 and report 41 to 43 of 43.
Result<void> sequential_pass(AppHandle& app, const core::http::Client& client, const json& list,
                             const fs::path& libraries_dir, std::uint32_t first,
                             std::uint32_t total, const PassTexts& t, core::CancelToken cancel,
                             std::vector<fs::path>* result) {
  LogLines lines;  // written before every download and when the pass ends
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (cancel) return core::cancelled();
    // Reported before the entry is judged, so entries that are skipped still move the count and it
    // reaches the end.
    report_entry(app, first + static_cast<std::uint32_t>(i) + 1, total);
    const json& entry = list[i];
    if (!entry.is_object() || !library_rules_allow(entry)) continue;
    const std::string index = std::to_string(i);
    // The entry's own "url" is a repository base that the path is appended to; a blank or absent
    // one means the official server.
    auto base_url = [&](const std::string& path) {
      if (auto u = core::json_opt_string(entry, "url"); u && !core::trim_unicode_copy(*u).empty())
        return library_url_on_base(core::trim_unicode_copy(*u), path);
      return official_library_url(path);
    };

    if (const json* downloads = core::json_object(entry, "downloads")) {
      const json* artifact = core::json_object(*downloads, "artifact");
      if (!artifact) continue;  // natives only
      std::optional<std::string> path = core::json_opt_string(*artifact, "path");
      // An artifact without a path can still be placed from the entry's Maven name; only when both
      // fail to give one does the install stop.
      if (!path)
        if (auto name = core::json_opt_string(entry, "name")) path = maven_library_path(*name);
      if (!path) return fail(t.no_path + index + ": нет path/name");
      auto target = core::safe_join(libraries_dir, *path);
      if (!target) return fail(t.no_path + index + ": небезопасный путь «" + *path + "»");
      std::string url;
      // The artifact's "url" is a complete address and is used as it is, unlike the entry's "url",
      // which base_url treats as a base.
      if (auto u = core::json_opt_string(*artifact, "url");
          u && !core::trim_unicode_copy(*u).empty())
        url = core::trim_unicode_copy(*u);
      else
        url = base_url(*path);
      const bool optional = is_optional(entry, *path);

      const auto size = listed_size(*artifact);
      // A file the batch has just fetched is found here and joins the class path without a second
      // download.
      if (artifact_present(*target, size)) {
        lines.add(t.present + *path);
        if (result) result->push_back(*target);
        continue;
      }
      lines.add(t.get_prefix + url);
      if (!t.loading.empty()) lines.add(t.loading + *path);
      lines.flush();
      if (auto failed = fetch_to(client, cancel, url, *target, listed_sha1(*artifact), size)) {
        // Tested before optional, otherwise a cancel during an optional file would be logged as a
        // skipped library.
        if (failed->kind == DownloadFailureKind::Cancelled) return core::cancelled();
        if (optional) {
          lines.add(t.skipped + *path);
          // The path is not pushed to result, so the class path does not name a file that was
          // never fetched.
          continue;
        }
        return fail(failed->error());
      }
      if (result) result->push_back(*target);
      lines.add(t.written + *path + " (" + std::to_string(file_size_or(*target, 0)) + " байт)");
      continue;
    }

    auto name = core::json_opt_string(entry, "name");
    if (!name) continue;
    auto path = maven_library_path(*name);
    if (!path) return fail(t.coordinate + *name);
    auto target = core::safe_join(libraries_dir, *path);
    if (!target) return fail(t.coordinate + *name);
    // This form reads no size from the entry, so a file that exists is kept.
    if (exists_any(*target)) {
      lines.add(t.present_legacy + *path);
      if (result) result->push_back(*target);
      continue;
    }
    const std::string url = base_url(*path);
    lines.add(t.get_prefix + url);
    if (!t.loading_legacy.empty()) lines.add(t.loading_legacy + *path);
    lines.flush();
    // The optional rule belongs to the branch above; here any failed download ends the install.
    if (auto failed = fetch_to(client, cancel, url, *target, std::nullopt, 0))
      return fail(failed->error());
    if (result) result->push_back(*target);
    lines.add(t.written_legacy + *path + " (" + std::to_string(file_size_or(*target, 0)) +
              " байт)");
  }
  return {};
}

const PassTexts kLibraryTexts{"Библиотека уже есть: ",
                              "Библиотека уже есть (legacy): ",
                              "GET ",
                              "Библиотека: загрузка ",
                              "Библиотека (legacy): загрузка ",
                              "Пропуск опциональной lib: ",
                              "Библиотека: записана ",
                              "Библиотека (legacy): записана ",
                              "Библиотека ",
                              "Координата lib: ",
                              ""};
// Both loading texts are empty, so a mavenFile logs just its GET line before the download starts.
const PassTexts kMavenFileTexts{"mavenFile уже есть: ",
                                "mavenFile уже есть (legacy): ",
                                "GET mavenFile ",
                                "",
                                "",
                                "Пропуск опционального mavenFile: ",
                                "mavenFile: записан ",
                                "mavenFile (legacy): записан ",
                                "mavenFile ",
                                "mavenFile координата: ",
                                ""};

}  // namespace

bool library_rules_allow(const json& entry) {
  const json* rules = core::json_array(entry, "rules");
  if (!rules || rules->empty()) return true;
  // Once there are rules the entry starts out denied. A lone allow for "osx" therefore denies it
  // on linux, while a general allow followed by a disallow for "osx" leaves it allowed.
  bool allowed = false;
  for (const auto& rule : *rules) {
    if (!rule.is_object()) continue;
    bool applies = true;
    // A rule without an "os" object applies everywhere; an "os" object without a string name
    // applies nowhere.
    if (auto os = rule.find("os"); os != rule.end() && os->is_object()) {
      auto name = os->find("name");
      applies = name != os->end() && name->is_string() &&
                name->get_ref<const std::string&>() == kLibraryOsName;
    }
    if (!applies) continue;
    auto action = core::json_opt_string(rule, "action");
    if (action == "allow")
      allowed = true;
    else if (action == "disallow")
      allowed = false;
  }
  return allowed;
}

// "org.lwjgl:lwjgl:3.3.1:natives-linux" becomes
// "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar". Dots turn into folders in the group only,
// so the version keeps its own.
std::optional<std::string> maven_library_path(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // i runs one step past the end, so the last part is closed without a colon after it: "a:b:1"
  // gives three parts.
  for (std::size_t i = 0; i <= name.size(); ++i)
    if (i == name.size() || name[i] == ':') {
      parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  if (parts.size() < 3) return std::nullopt;
  std::string group(parts[0]);
  std::ranges::replace(group, '.', '/');
  const std::string artifact(parts[1]), version(parts[2]);
  std::string file = artifact + "-" + version + ".jar";
  // The extension is read only together with a classifier; an empty fourth part keeps the plain
  // "artifact-version.jar" name.
  if (parts.size() >= 4 && !parts[3].empty()) {
    const std::string ext = parts.size() >= 5 ? std::string(parts[4]) : "jar";
    file = artifact + "-" + version + "-" + std::string(parts[3]) + "." + ext;
  }
  return group + "/" + artifact + "/" + version + "/" + file;
}

std::string official_library_url(std::string_view path) {
  return std::string(core::endpoints::kMojangLibraries) + "/" + core::forward_slashes(path);
}

// A base "repo//" with the path "a/b.jar" gives "repo/a/b.jar", so a base may be written with or
// without its slash.
std::string library_url_on_base(std::string_view base, std::string_view path) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + "/" + core::forward_slashes(path);
}

std::string download_error_text(const core::DownloadItem& item,
                                const core::DownloadFailure& failure) {
  // The kinds are spelled out without a default, so a compiler that warns about unhandled enum
  // values points here when one is added.
  switch (failure.kind) {
    case DownloadFailureKind::HttpStatus:
      return failure.text + " для " + item.url;
    case DownloadFailureKind::Transport:
      return "HTTP " + failure.text + " (" + item.url + ")";
    case DownloadFailureKind::Cancelled:
    case DownloadFailureKind::Checksum:
    case DownloadFailureKind::Size:
    case DownloadFailureKind::Io:
      break;
  }
  return failure.text;
}

bool is_sha1_hex(std::string_view text) {
  return text.size() == 40 &&
         std::ranges::all_of(text, [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::uint64_t listed_size(const json& entry) {
  // Negative sizes are raised to 0 before the cast; -1 would otherwise become
  // 18446744073709551615, a length no file can have.
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, core::json_int(entry, "size")));
}

std::optional<std::string> listed_sha1(const json& entry) {
  auto s = core::json_opt_string(entry, "sha1");
  // A malformed value counts as not listed, since no file could ever match it.
  if (!s || !is_sha1_hex(*s)) return std::nullopt;
  return s;
}

void emit_libraries_progress(AppHandle& app, std::uint32_t done_files, std::uint32_t total_files,
                             std::uint64_t got_bytes, std::uint64_t all_bytes) {
  json params{{"done", done_files},
              {"total", total_files},
              {"got", mib1(got_bytes)},
              {"all", mib1(all_bytes)}};
  std::uint32_t done = done_files, total = total_files;
  if (all_bytes != 0) {
    // With a known byte total the bar runs in KiB: 3145728 bytes become 3072. The cap at the
    // largest 32-bit value makes a huge count stop there instead of wrapping round to a small one.
    done = static_cast<std::uint32_t>(std::min<std::uint64_t>(got_bytes >> 10, 4294967295u));
    total = static_cast<std::uint32_t>(std::min<std::uint64_t>(all_bytes >> 10, 4294967295u));
  }
  // A total under 1024 bytes shifts down to 0, as does an empty batch; 1 keeps the bar from having
  // a zero length.
  if (total == 0) total = 1;
  console_bus_emit_progress(app, "libraries", done, total,
                            progress_params("progress.librariesBytes", params),
                            ProgressVariant::Determinate);
}

// Works entry by entry and stops at the first error that is not tolerated; files written before it
// stay, and the next run finds them unchanged.
Result<void> unpack_natives(const fs::path& jar, const fs::path& natives_dir) {
  auto zip = TRY(core::ZipReader::open(jar));
  for (const auto& e : zip.entries()) {
    auto target = core::safe_join(natives_dir, e.name);
    if (!target) {
      launcher_log_write("native: пропускаю небезопасное имя «" + e.name + "» в " +
                         jar.filename().string());
      continue;
    }
    std::error_code ec;
    if (e.name.ends_with('/') || e.name.ends_with('\\')) {
      fs::create_directories(*target, ec);
      if (ec) return fail(io_error_text(ec));
      continue;
    }
    // An archive need not list its folders, so the parent is created from each file's own path.
    if (target->has_parent_path()) {
      fs::create_directories(target->parent_path(), ec);
      if (ec) return fail(io_error_text(ec));
    }
    auto bytes = TRY(zip.read(e.name));
    // symlink_status makes a link fail this test, so a link is not compared through to its target
    // and goes on to the write.
    if (fs::is_regular_file(fs::symlink_status(*target, ec)))
      if (auto old = core::read_file(*target); old && *old == bytes) continue;
    // A new inode: a running game keeps the library it has mapped.
    auto written = core::write_file_atomic(*target, bytes);
    if (!written) {
      // When the write fails but a regular file is there, the old copy is kept and logged. With no
      // file in place the library would be missing altogether, so that case is an error.
      if (fs::is_regular_file(fs::symlink_status(*target, ec))) {
        launcher_log_write(target->string() + " занят другой запущенной игрой (" + written.error() +
                           ") — оставляю как есть");
        continue;
      }
      return fail(target->string() + ": " + written.error());
    }
  }
  return {};
}

Result<std::vector<fs::path>> install_libraries(AppHandle& app, const core::http::Client& client,
                                                const fs::path& libraries_dir,
                                                const fs::path& natives_dir,
                                                const VersionJson& merged, core::CancelToken cancel,
                                                const LibraryFilter& drop) {
  // A copy, because the filter below moves entries out of the list while the caller's document has
  // to stay as it was.
  json doc = merged;
  // Filtering comes before the passes, so a dropped entry gets no natives, no download and no
  // place in the progress count.
  if (drop && doc.is_object() && doc.contains("libraries") && doc["libraries"].is_array()) {
    json kept = json::array();
    for (auto& e : doc["libraries"])
      if (!drop(e)) kept.push_back(std::move(e));
    doc["libraries"] = std::move(kept);
  }

  if (!doc.is_object() || !doc.contains("libraries") || !doc["libraries"].is_array())
    return fail("version.json: нет libraries");
  const json& libraries = doc["libraries"];
  // "mavenFiles" may be absent and then reads as an empty list, whereas a document without
  // "libraries" fails just above.
  const json maven_files = doc.contains("mavenFiles") && doc["mavenFiles"].is_array()
                               ? doc["mavenFiles"]
                               : json::array();
  const auto l = static_cast<std::uint32_t>(libraries.size());
  const auto m = static_cast<std::uint32_t>(maven_files.size());

  // Each TRY ends the install at the first pass that fails. Files already in place stay and are
  // found as present by a later run.
  TRY(natives_pass(client, libraries, libraries_dir, natives_dir, cancel));
  TRY(natives_pass(client, maven_files, libraries_dir, natives_dir, cancel));
  // Only "libraries" go through the batch; mavenFiles are fetched one by one in the sequential
  // pass.
  TRY(parallel_pass(app, client, libraries, libraries_dir, cancel));

  std::vector<fs::path> added;
  TRY(sequential_pass(app, client, libraries, libraries_dir, 0, l, kLibraryTexts, cancel, &added));
  // The null result keeps mavenFiles off the class path: they are put on disk and nothing more.
  TRY(sequential_pass(app, client, maven_files, libraries_dir, l, l + m, kMavenFileTexts, cancel,
                      nullptr));

  std::vector<fs::path> out;
  // Two entries that reach one file by different spellings or through a link give a single
  // class-path item, at the place of the first. The canonical form serves only as the key, and the
  // path itself is returned as it was built. Where canonical fails, the plain path is the key.
  std::set<fs::path> seen;
  for (auto& p : added) {
    std::error_code ec;
    fs::path key = fs::canonical(p, ec);
    if (ec) key = p;
    if (seen.insert(key).second) out.push_back(std::move(p));
  }
  return out;
}

}  // namespace vorn
