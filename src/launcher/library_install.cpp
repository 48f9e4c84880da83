/*
 * Brings a version's libraries and native files onto disk and returns the library paths without
 * duplicates. install_libraries works on its own copy of the merged version document: it trims
 * that copy for Forge, unpacks natives, downloads missing https artifacts in parallel, then walks
 * each list in order. The ordered walk is the authority: it retries what the parallel pass left,
 * handles entries the parallel pass skips, and collects the result. The passes share one cancel
 * flag, one byte counter and the same presence test, so a file fetched by one pass is found by the
 * next.
 */
#include "launcher/library_install.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "core/archive.h"
#include "core/endpoints.h"
#include "core/json.h"
#include "launcher/console_bus.h"
#include "launcher/forge_client_jar.h"
#include "launcher/forge_maven.h"
#include "launcher/launcher_log.h"
#include "launcher/unicode_text.h"
#include "launcher/vanilla_install.h"

namespace vorn {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Substrings looked for anywhere in a library's path. A match matters only after a failed
// download, when sequential_pass skips the entry instead of failing the install.
constexpr std::array<std::string_view, 3> kOptionalMarkers = {"tv/twitch/", "lwjgl-platform",
                                                              "jinput-platform"};
// Serves twice in parallel_pass: as the longest wait before the cancel flag is looked at again,
// and as the shortest gap between two progress reports.
constexpr auto kReportInterval = std::chrono::milliseconds(100);

bool cancelled() {
  return operation_cancel_requested.load();
}

std::string slashes(std::string_view path) {
  std::string s(path);
  std::ranges::replace(s, '\\', '/');
  return s;
}

// Gives null both for a missing key and for a value that is no object, so lookups can be chained
// without a type check at each level. The pointer goes into obj and lives no longer than it.
const json* member(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Negative, fractional and text sizes count as not given, the same as a missing key.
std::optional<std::uint64_t> size_member(const json& obj) {
  const json* v = member(obj, "size");
  if (!v || !v->is_number_unsigned()) return std::nullopt;
  return v->get<std::uint64_t>();
}

// A SHA-1 worth checking: 40 hexadecimal digits.
std::optional<std::string> sha1_member(const json& obj) {
  auto s = text_member(obj, "sha1");
  if (!s || s->size() != 40 ||
      !std::ranges::all_of(*s, [](unsigned char c) { return std::isxdigit(c); }))
    return std::nullopt;
  // Upper-case digits are accepted but folded, so callers get one spelling of the hash.
  std::ranges::transform(*s, s->begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::uint64_t file_size_or(const fs::path& p, std::uint64_t fallback) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? fallback : n;
}

// Looks at the link itself and does not follow it, so a symbolic link counts as existing even when
// its target is gone.
bool exists_any(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Present as a plain artifact: a non-empty file, of the listed size when the document gives one.
bool artifact_present(const fs::path& target, std::optional<std::uint64_t> size) {
  std::error_code ec;
  const auto n = fs::file_size(target, ec);
  if (ec || n == 0) return false;
  // A listed size of 0 is treated as unknown, so any non-empty file passes. With 500 listed, a
  // file of 499 bytes is not present and gets downloaded again.
  return !size || *size == 0 || *size == n;
}

// Downloads watch the shared cancel flag and add to the shared byte counter through pointers. A
// caller may replace the flag or the retry count afterwards, as parallel_pass and fetch_to do.
core::DownloadOptions download_options(std::size_t concurrency) {
  core::DownloadOptions o;
  o.concurrency = concurrency;
  o.retries = 0;  // the second chance is the sequential pass
  o.cancel = &operation_cancel_requested;
  o.byte_counter = &downloaded_bytes_total;
  o.describe_error = download_error_text;
  return o;
}

// The one-file download of the ordered passes, with one retry. A size of 0 is passed on as none,
// otherwise it would be taken as an expected length.
Result<void> fetch_to(const core::http::Client& client, const std::string& url,
                      const fs::path& target, std::optional<std::string> sha1,
                      std::optional<std::uint64_t> size) {
  core::DownloadItem item{url, target, std::move(sha1), size && *size ? size : std::nullopt};
  auto options = download_options(1);
  options.retries = 1;
  return core::download_file(client, item, options);
}

// One decimal in units of 1048576 bytes: 1572864 gives "1.5".
std::string mib1(std::uint64_t bytes) {
  return fmt::format("{:.1f}", static_cast<double>(bytes) / 1048576.0);
}

void report_entry(AppHandle& app, std::uint32_t done, std::uint32_t total) {
  console_bus_emit_progress(
      app, "libraries", done, total,
      progress_params("progress.libraries", json{{"done", done}, {"total", total}}),
      ProgressVariant::Determinate);
}

bool is_optional(const json& entry, const std::string& path) {
  if (const json* o = member(entry, "optional"); o && o->is_boolean() && o->get<bool>())
    return true;
  return std::ranges::any_of(kOptionalMarkers,
                             [&](std::string_view m) { return path.find(m) != std::string::npos; });
}

// Either sign is enough: the artifact path, with backslashes turned first, or the coordinate,
// which must both start with the Forge group and name and end with the client classifier.
bool is_forge_client_entry(const json& entry) {
  if (const json* d = member(entry, "downloads"))
    if (const json* a = member(*d, "artifact"))
      if (auto p = text_member(*a, "path")) {
        const std::string s = slashes(*p);
        if (s.find("/net/minecraftforge/forge/") != std::string::npos && s.ends_with("-client.jar"))
          return true;
      }
  if (auto n = text_member(entry, "name"))
    return n->starts_with("net.minecraftforge:forge:") && n->ends_with(":client");
  return false;
}

// Step 1: ForgeWrapper profiles lose the Forge client library until a full client exists.
void adjust_for_forge(json& doc, std::string_view version_id, const fs::path& home) {
  if (!uses_forgewrapper(doc) || !doc.contains("libraries") || !doc["libraries"].is_array()) return;
  // With a local Forge jar found in the version's home, the list stays whole and the client entry
  // goes through the normal passes.
  if (version_id.ends_with("-forge") && !version_id.ends_with("-neoforge") &&
      find_forge_jar_variant(home)) {
    launcher_log_write(
        "Forge: forge-client остаётся в classpath (ForgeBootstrap, локальный client.jar)");
    return;
  }
  launcher_log_write(
      "ForgeWrapper: убираем forge-client из списка libraries до готового installClient (как "
      "Prism/QV)");
  json kept = json::array();
  // Entries are moved out of the old array, which is then replaced; the order of those kept does
  // not change.
  for (auto& e : doc["libraries"])
    if (!is_forge_client_entry(e)) kept.push_back(std::move(e));
  doc["libraries"] = std::move(kept);
}

// Handles the classifier jars of one list. Entries without classifiers pass silently, but a
// matching classifier that lacks a url or path fails the install, since its natives could not be
// unpacked.
Result<void> natives_pass(const core::http::Client& client, const json& list,
                          const fs::path& libraries_dir, const fs::path& natives_dir) {
  for (const auto& entry : list) {
    if (cancelled()) return fail("Отменено");
    if (!entry.is_object() || !library_rules_allow(entry)) continue;
    const json* downloads = member(entry, "downloads");
    if (!downloads || !downloads->is_object()) continue;
    // Each key is tried on its own, so one entry can deliver several native jars, all unpacked
    // into the same folder.
    for (std::string_view key : native_classifier_keys) {
      const json* classifiers = member(*downloads, "classifiers");
      if (!classifiers || !classifiers->is_object()) continue;
      auto it = classifiers->find(std::string(key));
      if (it == classifiers->end() || !it->is_object()) continue;
      auto url = text_member(*it, "url");
      if (!url) return fail("native: нет url");
      auto path = text_member(*it, "path");
      if (!path) return fail("native: нет path");
      auto jar = core::safe_join(libraries_dir, *path);
      if (!jar) return fail("native: небезопасный путь «" + *path + "»");
      // Existence alone decides here; size and hash are used only for a fresh download.
      if (exists_any(*jar)) {
        launcher_log_write("native " + std::string(key) + " уже есть: " + jar->string());
      } else {
        launcher_log_write("GET " + *url);
        launcher_log_write("native " + std::string(key) + ": загрузка " + *path);
        TRY(fetch_to(client, *url, *jar, sha1_member(*it), size_member(*it)));
      }
      // Runs for jars that were already there too, so a natives folder that was emptied is filled
      // again on the next install.
      TRY(unpack_natives(*jar, natives_dir));
    }
  }
  return {};
}

// Relies on download_error_text handing texts with this marker through unchanged.
bool is_io_error(const std::string& text) {
  return text.find("(os error") != std::string::npos;
}

// Step 4: plain https artifacts that are missing, 8 at a time. Each file is its own task; one
// that fails is logged and left to the sequential pass, which tries it once more on its own.
Result<void> parallel_pass(AppHandle& app, const core::http::Client& client, const json& libraries,
                           const fs::path& libraries_dir) {
  std::vector<LibraryArtifact> artifacts;
  std::set<std::string> taken;
  for (const auto& entry : libraries) {
    if (!entry.is_object() || !library_rules_allow(entry)) continue;
    const json* downloads = member(entry, "downloads");
    const json* artifact = downloads ? member(*downloads, "artifact") : nullptr;
    if (!artifact || !artifact->is_object()) continue;
    auto path = text_member(*artifact, "path");
    auto url = text_member(*artifact, "url");
    if (!path || !url) continue;
    const std::string trimmed = trim_unicode_copy(*url);
    if (!trimmed.starts_with("https://")) continue;
    // Two tasks must not write the same target, so a path listed twice is taken once. The first
    // usable entry wins, and the ordered pass later finds the file present for the second.
    if (!taken.insert(*path).second) continue;
    auto target = core::safe_join(libraries_dir, *path);
    if (!target) continue;  // the sequential pass refuses it with its own text
    const auto size = size_member(*artifact);
    if (artifact_present(*target, size)) continue;
    // An unknown size is stored as 0 to keep the sums simple; the task turns it back into none
    // before downloading.
    artifacts.push_back({*path, trimmed, *target, size.value_or(0), sha1_member(*artifact)});
  }
  if (artifacts.empty()) return {};

  std::uint64_t total = 0;
  // Files of unknown size add nothing. If no size is known the total is 0, and
  // emit_libraries_progress then counts files instead of bytes.
  for (const auto& a : artifacts) total += a.size;
  const auto n = static_cast<std::uint32_t>(artifacts.size());
  launcher_log_write("Библиотеки: качаю " + std::to_string(n) + " файлов (" + mib1(total) +
                     " МБ) в " + std::to_string(kLibraryDownloadPermits) + " потоков");
  emit_libraries_progress(app, 0, n, 0, total);

  // The tasks hand their outcomes to this call, which alone counts and reports.
  struct Finished {
    std::size_t index;
    Result<void> outcome;
    bool task_failed = false;  // the task itself broke, not its download
  };
  // Everything the tasks use is declared before the workers, so it is destroyed only after they
  // are joined. Moving one of these below the workers would leave running tasks with dangling
  // references.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Finished> finished;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> abort{false};
  auto task = [&] {
    auto options = download_options(1);
    // Downloads here watch the local flag instead of the shared one. A cancel by the player
    // reaches them through the collecting loop, which returns and so raises this flag; an early
    // failure stops them the same way.
    options.cancel = &abort;
    // fetch_add claims an index for one worker alone. With 3 files and 3 workers, indexes 0, 1 and
    // 2 are handed out, and later claims get 3 or more and end the loop.
    for (std::size_t i; (i = next.fetch_add(1)) < artifacts.size();) {
      // Stands as the outcome when the task is told to stop before its download begins.
      Result<void> outcome = fail("Отменено");
      bool task_failed = false;
      // An exception must not escape the worker thread: that would end the whole launcher.
      try {
        if (!abort.load() && !cancelled()) {
          const LibraryArtifact& a = artifacts[i];
          launcher_log_write("Библиотека: загрузка " + a.path);
          outcome =
              core::download_file(client,
                                  {a.url, a.target, a.sha1,
                                   a.size ? std::optional<std::uint64_t>(a.size) : std::nullopt},
                                  options);
        }
      } catch (const std::exception& e) {
        outcome = fail(std::string("задача библиотеки: ") + e.what());
        task_failed = true;
      } catch (...) {
        outcome = fail("задача библиотеки: неизвестная ошибка");
        task_failed = true;
      }
      std::lock_guard lock(mutex);
      // Each claimed index yields one entry, even when skipped or failed; the collecting loop
      // counts to n and would wait on without it.
      finished.push_back({i, std::move(outcome), task_failed});
      wake.notify_one();
    }
  };
  struct AbortOnExit {
    std::atomic<bool>& flag;
    ~AbortOnExit() { flag.store(true); }
  };
  std::vector<std::jthread> workers;
  const AbortOnExit stop_tasks{abort};  // destroyed first: the tasks stop, then are joined
  for (std::size_t k = 0; k < std::min<std::size_t>(kLibraryDownloadPermits, n); ++k)
    workers.emplace_back(task);

  std::uint32_t done = 0;
  std::uint64_t got = 0;
  auto last = std::chrono::steady_clock::now();
  for (std::uint32_t received = 0; received < n;) {
    std::unique_lock lock(mutex);
    // The timeout lets the loop notice a cancel while long downloads finish nothing.
    wake.wait_for(lock, kReportInterval, [&] { return !finished.empty(); });
    // Returning here releases the lock first, then raises the abort flag, then joins the workers.
    // They need the mutex to hand in their last outcome, so that order avoids a deadlock.
    if (cancelled()) return fail("Отменено");
    if (finished.empty()) continue;
    Finished f = std::move(finished.front());
    finished.pop_front();
    // Logging and reporting happen without the lock, so workers can hand in results meanwhile.
    lock.unlock();
    ++received;
    const LibraryArtifact& a = artifacts[f.index];
    if (f.task_failed) return fail(f.outcome.error());
    if (f.outcome) {
      launcher_log_write("Библиотека: записана " + a.path + " (" +
                         std::to_string(file_size_or(a.target, a.size)) + " байт)");
    } else if (is_io_error(f.outcome.error())) {
      // Unlike other download failures, an operating system error ends the pass at once and is not
      // left for the ordered retry.
      return fail(f.outcome.error());
    } else {
      launcher_log_write("Библиотека " + a.path + ": не скачалась сразу (" + f.outcome.error() +
                         "), попробую ещё раз по очереди");
    }
    ++done;
    // Adds the listed size whatever the outcome, so the bar moves on past a file that failed and
    // is left for later.
    got += a.size;
    if (auto now = std::chrono::steady_clock::now(); now - last >= kReportInterval) {
      last = now;
      emit_libraries_progress(app, done, n, got, total);
    }
  }
  // The reports above are throttled and may miss the last files, so the full state is sent once
  // more.
  emit_libraries_progress(app, n, n, total, total);
  return {};
}

// Lets one pass serve two lists with different log wording. Both tables below fill it by position,
// so reordering the fields shifts the texts. An empty loading text suppresses that log line.
struct PassTexts {
  std::string present, present_legacy, get_prefix, loading, loading_legacy, skipped, written,
      written_legacy, no_path, coordinate, unsafe;
};

// Walks one list in order and stops at the first failure that is not optional. A null result means
// the paths are not collected.
Result<void> sequential_pass(AppHandle& app, const core::http::Client& client, const json& list,
                             const fs::path& libraries_dir, std::uint32_t first,
                             std::uint32_t total, const PassTexts& t,
                             std::vector<fs::path>* result) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (cancelled()) return fail("Отменено");
    // Reported before the rules are checked, so excluded entries count too and the bar still
    // reaches total. With 40 libraries and 5 maven files, the third maven file has first 40 and i
    // 2, which gives 43 of 45.
    report_entry(app, first + static_cast<std::uint32_t>(i) + 1, total);
    const json& entry = list[i];
    if (!entry.is_object() || !library_rules_allow(entry)) continue;
    const std::string index = std::to_string(i);
    // The entry's own url is a repository root to which the path is appended, whereas an
    // artifact's url is the complete address. Blank urls fall through to the official host.
    auto base_url = [&](const std::string& path) {
      if (auto u = text_member(entry, "url"); u && !trim_unicode_copy(*u).empty())
        return library_url_on_base(trim_unicode_copy(*u), path);
      return official_library_url(path);
    };

    const json* downloads = member(entry, "downloads");
    if (downloads && downloads->is_object()) {
      const json* artifact = member(*downloads, "artifact");
      if (!artifact || !artifact->is_object()) continue;  // natives only
      std::optional<std::string> path = text_member(*artifact, "path");
      // A missing path is derived from the coordinate; if neither works, the install fails, as
      // there is nowhere to put the file.
      if (!path)
        if (auto name = text_member(entry, "name")) path = maven_library_path(*name);
      if (!path) return fail(t.no_path + index + ": нет path/name");
      auto target = core::safe_join(libraries_dir, *path);
      if (!target) return fail(t.no_path + index + ": небезопасный путь «" + *path + "»");
      std::string url;
      if (auto u = text_member(*artifact, "url"); u && !trim_unicode_copy(*u).empty())
        url = trim_unicode_copy(*u);
      else
        url = base_url(*path);
      const bool optional = is_optional(entry, *path);

      const auto size = size_member(*artifact);
      // Files the parallel pass has just written are met here and join the result in list order,
      // whatever order they finished in.
      if (artifact_present(*target, size)) {
        launcher_log_write(t.present + *path);
        if (result) result->push_back(*target);
        continue;
      }
      launcher_log_write(t.get_prefix + url);
      if (!t.loading.empty()) launcher_log_write(t.loading + *path);
      auto fetched = fetch_to(client, url, *target, sha1_member(*artifact), size);
      if (!fetched) {
        // Tested before the optional case, or a cancelled optional download would be logged as
        // skipped.
        if (fetched.error() == "Отменено") return fetched;
        if (optional) {
          launcher_log_write(t.skipped + *path);
          // The skipped file is not added to the result, which would otherwise name a file that is
          // not there.
          continue;
        }
        return fetched;
      }
      if (result) result->push_back(*target);
      launcher_log_write(t.written + *path + " (" + std::to_string(file_size_or(*target, 0)) +
                         " байт)");
      continue;
    }

    // Entries without a downloads object carry only a coordinate. No size or hash is read for
    // them, so existence decides and the download goes without either check.
    auto name = text_member(entry, "name");
    if (!name) continue;
    auto path = maven_library_path(*name);
    if (!path) return fail(t.coordinate + *name);
    auto target = core::safe_join(libraries_dir, *path);
    if (!target) return fail(t.coordinate + *name);
    if (exists_any(*target)) {
      launcher_log_write(t.present_legacy + *path);
      if (result) result->push_back(*target);
      continue;
    }
    const std::string url = base_url(*path);
    launcher_log_write(t.get_prefix + url);
    if (!t.loading_legacy.empty()) launcher_log_write(t.loading_legacy + *path);
    TRY(fetch_to(client, url, *target, std::nullopt, std::nullopt));
    if (result) result->push_back(*target);
    launcher_log_write(t.written_legacy + *path + " (" + std::to_string(file_size_or(*target, 0)) +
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

// No rules means allowed. Otherwise the verdict starts at false and the last applicable rule wins:
// an allow without os followed by a disallow for one os gives true everywhere except on that os.
bool library_rules_allow(const json& entry) {
  const json* rules = member(entry, "rules");
  if (!rules || !rules->is_array() || rules->empty()) return true;
  bool allowed = false;
  for (const auto& rule : *rules) {
    if (!rule.is_object()) continue;
    bool applies = true;
    if (auto os = rule.find("os"); os != rule.end() && os->is_object()) {
      auto name = os->find("name");
      // An os object without a text name matches no platform, so its rule is passed over.
      applies = name != os->end() && name->is_string() &&
                name->get_ref<const std::string&>() == kLibraryOsName;
    }
    if (!applies) continue;
    auto action = text_member(rule, "action");
    if (action == "allow")
      allowed = true;
    else if (action == "disallow")
      allowed = false;
  }
  return allowed;
}

// Turns group:artifact:version, with optional classifier and extension, into a repository path.
// For example, org.lwjgl:lwjgl:3.3.1:natives-x becomes
// org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-x.jar. Fewer than three parts give none.
std::optional<std::string> maven_library_path(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the end so that the last part, which no colon closes, is stored too.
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
  if (parts.size() >= 4 && !parts[3].empty()) {
    const std::string ext = parts.size() >= 5 ? std::string(parts[4]) : "jar";
    file = artifact + "-" + version + "-" + std::string(parts[3]) + "." + ext;
  }
  return group + "/" + artifact + "/" + version + "/" + file;
}

std::string official_library_url(std::string_view path) {
  return std::string(core::endpoints::kMojangLibraries) + "/" + slashes(path);
}

std::string library_url_on_base(std::string_view base, std::string_view path) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + "/" + slashes(path);
}

// Texts that already explain themselves pass unchanged, and callers depend on it: they compare
// with the cancel text and search for the system error marker. Otherwise "HTTP 404" gets the
// address appended, and "timeout" becomes "HTTP timeout" with the address in brackets.
std::string download_error_text(const core::DownloadItem& item, const std::string& error) {
  if (error == "Отменено" || error.find("(os error") != std::string::npos ||
      error.starts_with("Файл ") || error.starts_with("Неверная контрольная сумма"))
    return error;
  if (error.starts_with("HTTP ")) return error + " для " + item.url;
  return "HTTP " + error + " (" + item.url + ")";
}

void emit_libraries_progress(AppHandle& app, std::uint32_t done_files, std::uint32_t total_files,
                             std::uint64_t got_bytes, std::uint64_t all_bytes) {
  json params{{"done", done_files},
              {"total", total_files},
              {"got", mib1(got_bytes)},
              {"all", mib1(all_bytes)}};
  std::uint32_t done = done_files, total = total_files;
  if (all_bytes != 0) {
    // The bar counts in KiB, capped at the 32-bit maximum: 3 MiB of 12 MiB is reported as 3072 of
    // 12288. The text parameters keep the file counts.
    done = static_cast<std::uint32_t>(std::min<std::uint64_t>(got_bytes >> 10, 4294967295u));
    total = static_cast<std::uint32_t>(std::min<std::uint64_t>(all_bytes >> 10, 4294967295u));
  }
  // Keeps the bar's total from being 0 when there are neither files nor at least 1 KiB to count.
  if (total == 0) total = 1;
  console_bus_emit_progress(app, "libraries", done, total,
                            progress_params("progress.librariesBytes", params),
                            ProgressVariant::Determinate);
}

// Unpacks the whole jar into one folder. Entries whose name safe_join refuses are logged and
// skipped, while a failed read or folder creation stops the install.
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
    if (target->has_parent_path()) {
      fs::create_directories(target->parent_path(), ec);
      if (ec) return fail(io_error_text(ec));
    }
    auto bytes = TRY(zip.read(e.name));
    // Identical files are left untouched, so a repeated install does not replace libraries that
    // are already right.
    if (fs::is_regular_file(fs::symlink_status(*target, ec)))
      if (auto old = core::read_file(*target); old && *old == bytes) continue;
    // A new inode: a running game keeps the library it has mapped.
    auto written = core::write_file_atomic(*target, bytes);
    if (!written) {
      // A failed write is forgiven only when a regular file is already there: the old library
      // stays in use. With nothing at the target, the natives would be incomplete, so it is an
      // error.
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
                                                std::string_view version_id,
                                                const fs::path& version_home,
                                                const VersionJson& merged) {
  // The Forge trimming changes this copy only; the caller's document keeps its full library list.
  json doc = merged;
  adjust_for_forge(doc, version_id, version_home);

  if (!doc.is_object() || !doc.contains("libraries") || !doc["libraries"].is_array())
    return fail("version.json: нет libraries");
  const json& libraries = doc["libraries"];
  const json maven_files = doc.contains("mavenFiles") && doc["mavenFiles"].is_array()
                               ? doc["mavenFiles"]
                               : json::array();
  const auto l = static_cast<std::uint32_t>(libraries.size());
  const auto m = static_cast<std::uint32_t>(maven_files.size());

  // The parallel pass covers only the main list; maven files are fetched one by one in their
  // ordered pass.
  TRY(natives_pass(client, libraries, libraries_dir, natives_dir));
  TRY(natives_pass(client, maven_files, libraries_dir, natives_dir));
  TRY(parallel_pass(app, client, libraries, libraries_dir));

  std::vector<fs::path> added;
  TRY(sequential_pass(app, client, libraries, libraries_dir, 0, l, kLibraryTexts, &added));
  // Maven files continue the progress count after the libraries but are not part of the returned
  // paths.
  TRY(sequential_pass(app, client, maven_files, libraries_dir, l, l + m, kMavenFileTexts, nullptr));

  std::vector<fs::path> out;
  std::set<fs::path> seen;
  for (auto& p : added) {
    std::error_code ec;
    // Different spellings of one file share a canonical path, so the file is returned once, in its
    // first spelling and position. A path that cannot be resolved is compared as written.
    fs::path key = fs::canonical(p, ec);
    if (ec) key = p;
    if (seen.insert(key).second) out.push_back(std::move(p));
  }
  return out;
}

}  // namespace vorn
