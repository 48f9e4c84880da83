/*
 * Brings the asset objects on disk in line with an asset index: the index is read or fetched, its
 * entries become jobs, and jobs whose file is missing or of another size are downloaded. One
 * AssetsProgress carries the counters from the disk check through the download callbacks to the
 * last report on the console bus. Stages run one at a time under a process-wide mutex, and one
 * shared cancel flag is polled between steps and also handed to the downloader.
 */
#include "launcher/asset_install.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/download.h"
#include "core/endpoints.h"
#include "core/json.h"
#include "launcher/console_bus.h"
#include "launcher/launcher_log.h"
#include "launcher/library_install.h"
#include "launcher/vanilla_install.h"

namespace vorn {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Least time between two reports sent from the download callback; the reports before and after the
// download ignore it.
constexpr auto kReportInterval = std::chrono::milliseconds(100);

// Timed, so that a stage waiting for its turn can wake up and notice a cancel.
std::timed_mutex g_assets_stage;

bool cancelled() {
  return operation_cancel_requested.load();
}

std::string lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for the negative values a
  // plain char can hold.
  std::ranges::transform(s, s.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Negative, fractional, non-numeric and absent values all give nothing.
std::optional<std::uint64_t> unsigned_member(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// An absent or malformed sha1 is not an error: the index is then requested without an expected
// hash.
std::optional<std::string> sha1_member(const json& obj) {
  auto it = obj.find("sha1");
  if (it == obj.end() || !it->is_string() ||
      !is_valid_asset_hash(it->get_ref<const std::string&>()))
    return std::nullopt;
  return lower(it->get<std::string>());
}

core::DownloadOptions options_for(std::size_t concurrency) {
  core::DownloadOptions o;
  o.concurrency = concurrency;
  o.retries = 1;
  // The flag and the counter are process-wide objects, so these pointers stay valid after the
  // function returns.
  o.cancel = &operation_cancel_requested;
  o.byte_counter = &downloaded_bytes_total;
  o.describe_error = download_error_text;
  return o;
}

Result<json> fetch_index(const core::http::Client& client, const std::string& id, const json& ref,
                         const fs::path& index_path) {
  const std::string url = ref["url"].get<std::string>();
  launcher_log_write("GET " + url);
  launcher_log_write("Ассеты: скачиваю индекс " + id);
  auto size = unsigned_member(ref, "size");
  // A size of 0 counts as unknown, so the downloader is not told to expect an empty file.
  core::DownloadItem item{url, index_path, sha1_member(ref), size && *size ? size : std::nullopt};
  TRY(core::download_file(client, item, options_for(1)));
  auto text = TRY(core::read_file(index_path));
  launcher_log_write("Ассеты: индекс " + id + " записан (" + std::to_string(text.size()) +
                     " байт)");
  return parse_version_document(text);
}

// The index on disk, else fetched; a damaged file on disk is fetched again once.
Result<json> load_index(const core::http::Client& client, const std::string& id, const json& ref,
                        const fs::path& index_path) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(index_path, ec)))
    return fetch_index(client, id, ref, index_path);
  // A read failure ends the load; only a file that can be read but not parsed is replaced.
  auto text = TRY(core::read_file(index_path));
  auto parsed = parse_version_document(text);
  if (parsed) return parsed;
  launcher_log_write("Ассеты: индекс " + id + " испорчен (" + parsed.error() +
                     "), скачиваю заново");
  fs::remove(index_path, ec);
  if (cancelled()) return fail("Отменено");
  return fetch_index(client, id, ref, index_path);
}

}  // namespace

// Objects are grouped by the first two characters of the hash: "ab12..." ends in "/ab/ab12...".
// The case is kept, so the caller lowercases first.
std::string asset_object_url(std::string_view hash) {
  return std::string(core::endpoints::kMojangResources) + "/" + std::string(hash.substr(0, 2)) +
         "/" + std::string(hash);
}

// Forty hex digits can hold no slash or dot, so a hash that passes can be used as a folder and
// file name.
bool is_valid_asset_hash(std::string_view hash) {
  return hash.size() == 40 &&
         std::ranges::all_of(hash, [](unsigned char c) { return std::isxdigit(c); });
}

bool is_safe_asset_index_id(std::string_view id) {
  return is_safe_version_id(id);
}

void emit_assets_progress(AssetsProgress& p, AppHandle& app) {
  // Stamped here so that a direct report also restarts the interval the download callback checks.
  p.last_sent = std::chrono::steady_clock::now();
  // Adding 0.5 before the cut to an integer rounds to the nearest MiB: 1572864 bytes are 1.5,
  // become 2.0 and show as "2".
  const json params{{"done", p.done_files},
                    {"total", p.total_files},
                    {"got", std::to_string(static_cast<std::uint64_t>(
                                static_cast<double>(p.done_bytes) / 1048576.0 + 0.5))},
                    {"all", std::to_string(static_cast<std::uint64_t>(
                                static_cast<double>(p.total_bytes) / 1048576.0 + 0.5))}};
  // The bar counts in KiB to fit 32 bits; the clamp before the cast keeps sizes of 4 TiB and up
  // from wrapping to small numbers.
  const auto kib = [](std::uint64_t b) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(b / 1024, 4294967295u));
  };
  // Totals under 1024 bytes come out as 0 KiB and are raised to 1, so the bar never has a zero
  // total.
  console_bus_emit_progress(
      app, "assets", kib(p.done_bytes), std::max<std::uint32_t>(kib(p.total_bytes), 1),
      progress_params("progress.assetsBytes", params), ProgressVariant::Determinate);
}

Result<void> install_assets(AppHandle& app, const core::http::Client& client,
                            const fs::path& assets_dir, const VersionJson& ref) {
  // Versions share the objects folder: two stages must not write the same object at once.
  std::unique_lock stage(g_assets_stage, std::defer_lock);
  // The flag is looked at only after a failed 100 ms attempt, so a lock gained at once still needs
  // the cancel check below.
  while (!stage.try_lock_for(std::chrono::milliseconds(100)))
    if (cancelled()) return fail("Отменено");

  const std::string id = ref["id"].get<std::string>();
  if (cancelled()) return fail("Отменено");
  const fs::path indexes = assets_dir / "indexes";
  std::error_code ec;
  fs::create_directories(indexes, ec);
  if (ec) return fail(io_error_text(ec));
  const json index = TRY(load_index(client, id, ref, indexes / (id + ".json")));
  if (cancelled()) return fail("Отменено");

  auto objects = index.is_object() ? index.find("objects") : index.end();
  if (!index.is_object() || objects == index.end() || !objects->is_object())
    return fail("asset index: нет objects");

  // to_fetch and owners point into this vector, so it must not grow once the loop below has filled
  // it.
  std::vector<AssetJob> jobs;
  AssetsProgress progress;
  for (auto& [name, entry] : objects->items()) {
    if (cancelled()) return fail("Отменено");
    // Malformed entries are left out of the list and the totals, so one of them does not fail the
    // stage.
    if (!entry.is_object()) continue;
    auto hash = entry.find("hash");
    if (hash == entry.end() || !hash->is_string()) continue;
    const std::string& h = hash->get_ref<const std::string&>();
    if (!is_valid_asset_hash(h)) {
      launcher_log_write("Ассеты: плохой hash у " + name + " — пропускаю");
      continue;
    }
    // The URL and the path use the lowercase hash, so two spellings of one hash lead to the same
    // file.
    const std::string hl = lower(h);
    AssetJob job{name, h, asset_object_url(hl), assets_dir / "objects" / hl.substr(0, 2) / hl,
                 unsigned_member(entry, "size").value_or(0)};
    progress.total_bytes += job.size;
    jobs.push_back(std::move(job));
  }
  progress.total_files = static_cast<std::uint32_t>(jobs.size());

  // Presence by size alone: a launch with everything in place reads only metadata.
  std::vector<const AssetJob*> to_fetch;
  std::uint32_t present = 0;
  for (const auto& job : jobs) {
    if (cancelled()) return fail("Отменено");
    std::error_code sec;
    // For a missing file this sets sec instead of throwing, and the job goes to the download list.
    const auto n = fs::file_size(job.path, sec);
    if (!sec && n == job.size) {
      ++present;
      ++progress.done_files;
      progress.done_bytes += job.size;
      launcher_log_write("Ассет уже есть: " + job.name + " (" + job.hash.substr(0, 12) + ")");
    } else {
      to_fetch.push_back(&job);
    }
  }
  emit_assets_progress(progress, app);
  launcher_log_write("Ассеты: к загрузке " + std::to_string(to_fetch.size()) + " файлов (" +
                     std::to_string(present) + " уже на диске), потоков " +
                     std::to_string(kAssetDownloadPermits));

  // Two names with one hash are one file: fetched once, counted for both.
  std::vector<core::DownloadItem> items;
  // Grows in step with items, so owners[i] lists the jobs served by items[i]. If two names share a
  // hash, items gets one entry, its owners entry holds both jobs, and finishing it adds 2 to
  // done_files.
  std::vector<std::vector<const AssetJob*>> owners;
  std::map<fs::path, std::size_t> by_path;
  for (const AssetJob* job : to_fetch) {
    if (auto it = by_path.find(job->path); it != by_path.end()) {
      owners[it->second].push_back(job);
      continue;
    }
    by_path[job->path] = items.size();
    // A size of 0 may also mean the index gave none, so no expected size is passed on.
    items.push_back({job->url, job->path, lower(job->hash),
                     job->size ? std::optional(job->size) : std::nullopt});
    owners.push_back({job});
  }

  // Counts only files found or fetched, for the closing log line; done_files is set to the total
  // at the end.
  std::uint32_t finished = present;
  auto options = options_for(kAssetDownloadPermits);
  options.on_file_done = [&](std::size_t, std::size_t, const core::DownloadItem& item) {
    // The position comes from pointer subtraction, which works only while the callback gets a
    // reference into items itself, not a copy.
    const auto index_of = static_cast<std::size_t>(&item - items.data());
    for (const AssetJob* job : owners[index_of]) {
      ++finished;
      ++progress.done_files;
      progress.done_bytes += job->size;
      launcher_log_write("Ассет: готово " + job->name + " (" + std::to_string(job->size) +
                         " байт)");
    }
    if (!progress.last_sent ||
        std::chrono::steady_clock::now() - *progress.last_sent >= kReportInterval)
      emit_assets_progress(progress, app);
  };
  options.describe_error = [&](const core::DownloadItem& item, const std::string& error) {
    const std::string text = download_error_text(item, error);
    // The cancel text passes through unchanged, so that a cancel does not read as a failed asset.
    if (text == "Отменено") return text;
    const auto index_of = static_cast<std::size_t>(&item - items.data());
    return "Ассет " + owners[index_of].front()->name + " не скачался: " + text;
  };
  TRY(core::download_many(client, items, options));
  if (cancelled()) return fail("Отменено");

  launcher_log_write("Ассеты: готово (" + std::to_string(finished) + "/" +
                     std::to_string(progress.total_files) + ")");
  // The interval check may have held back the last files' report, so a full one is sent regardless
  // of it.
  progress.done_files = progress.total_files;
  progress.done_bytes = progress.total_bytes;
  emit_assets_progress(progress, app);
  return {};
}

}  // namespace vorn
