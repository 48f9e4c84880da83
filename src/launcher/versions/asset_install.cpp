#include "launcher/versions/asset_install.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "core/download.h"
#include "core/endpoints.h"
#include "core/json.h"
#include "core/text.h"
#include "core/throttle.h"
#include "launcher/base/console_bus.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/log_lines.h"
#include "launcher/base/storage.h"
#include "launcher/versions/library_install.h"

namespace vorn {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::timed_mutex g_assets_stage;

core::DownloadOptions options_for(std::size_t concurrency, int retries, core::CancelToken cancel) {
  core::DownloadOptions o;
  o.concurrency = concurrency;
  o.retries = retries;
  o.cancel = cancel;
  o.byte_counter = &downloaded_bytes_total;
  o.describe_error = download_error_text;
  return o;
}

Result<json> fetch_index(const core::http::Client& client, const std::string& id, const json& ref,
                         const fs::path& index_path, core::CancelToken cancel) {
  const std::string url = ref["url"].get<std::string>();
  launcher_log_write("GET " + url);
  launcher_log_write("Ассеты: скачиваю индекс " + id);
  const auto size = listed_size(ref);
  core::DownloadItem item{url, index_path, listed_sha1(ref),
                          size ? std::optional(size) : std::nullopt};
  TRY(core::download_file(client, item, options_for(1, 1, cancel)));
  auto text = TRY(core::read_file(index_path));
  launcher_log_write("Ассеты: индекс " + id + " записан (" + std::to_string(text.size()) +
                     " байт)");
  return parse_version_document(text);
}

// The index on disk, else fetched; a damaged file on disk is fetched again once.
Result<json> load_index(const core::http::Client& client, const std::string& id, const json& ref,
                        const fs::path& index_path, core::CancelToken cancel) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(index_path, ec)))
    return fetch_index(client, id, ref, index_path, cancel);
  auto text = TRY(core::read_file(index_path));
  auto parsed = parse_version_document(text);
  if (parsed) return parsed;
  launcher_log_write("Ассеты: индекс " + id + " испорчен (" + parsed.error() +
                     "), скачиваю заново");
  fs::remove(index_path, ec);
  if (cancel) return core::cancelled();
  return fetch_index(client, id, ref, index_path, cancel);
}

}  // namespace

std::string asset_object_url(std::string_view hash) {
  return std::string(core::endpoints::kMojangResources) + "/" + std::string(hash.substr(0, 2)) +
         "/" + std::string(hash);
}

bool is_valid_asset_hash(std::string_view hash) {
  return is_sha1_hex(hash);
}

bool is_safe_asset_index_id(std::string_view id) {
  return is_plain_version_id(id);
}

void emit_assets_progress(const AssetsProgress& p, AppHandle& app) {
  const json params{{"done", p.done_files},
                    {"total", p.total_files},
                    {"got", std::to_string(static_cast<std::uint64_t>(
                                static_cast<double>(p.done_bytes) / 1048576.0 + 0.5))},
                    {"all", std::to_string(static_cast<std::uint64_t>(
                                static_cast<double>(p.total_bytes) / 1048576.0 + 0.5))}};
  const auto kib = [](std::uint64_t b) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(b / 1024, 4294967295u));
  };
  console_bus_emit_progress(
      app, "assets", kib(p.done_bytes), std::max<std::uint32_t>(kib(p.total_bytes), 1),
      progress_params("progress.assetsBytes", params), ProgressVariant::Determinate);
}

namespace {

// What one asset stage has to do, worked out before anything is fetched.
struct AssetPlan {
  std::vector<AssetJob> jobs;         // every usable entry of the index, in key order
  std::vector<std::size_t> to_fetch;  // positions in jobs
  std::uint32_t present = 0;
  AssetsProgress progress;
};

// The index (from disk, else fetched), its jobs and which of them are on disk already.
Result<AssetPlan> plan_assets(const core::http::Client& client, const fs::path& assets_dir,
                              const VersionJson& ref, core::CancelToken cancel) {
  const std::string id = ref["id"].get<std::string>();
  if (cancel) return core::cancelled();
  const fs::path indexes = assets_dir / "indexes";
  std::error_code ec;
  fs::create_directories(indexes, ec);
  if (ec) return fail(io_error_text(ec));
  const json index = TRY(load_index(client, id, ref, indexes / (id + ".json"), cancel));
  if (cancel) return core::cancelled();

  auto objects = index.is_object() ? index.find("objects") : index.end();
  if (!index.is_object() || objects == index.end() || !objects->is_object())
    return fail("asset index: нет objects");

  AssetPlan plan;
  const fs::path objects_dir = assets_dir / "objects";
  for (auto& [name, entry] : objects->items()) {
    if (cancel) return core::cancelled();
    if (!entry.is_object()) continue;
    auto hash = entry.find("hash");
    if (hash == entry.end() || !hash->is_string()) continue;
    const std::string& h = hash->get_ref<const std::string&>();
    if (!is_valid_asset_hash(h)) {
      launcher_log_write("Ассеты: плохой hash у " + name + " — пропускаю");
      continue;
    }
    const std::string hl = core::ascii_lower(h);
    AssetJob job{name, h, asset_object_url(hl), objects_dir / hl.substr(0, 2) / hl,
                 listed_size(entry)};
    plan.progress.total_bytes += job.size;
    plan.jobs.push_back(std::move(job));
  }
  plan.progress.total_files = static_cast<std::uint32_t>(plan.jobs.size());

  // Presence by size alone: a launch with everything in place reads only metadata.
  LogLines lines;
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    if (cancel) return core::cancelled();
    const AssetJob& job = plan.jobs[i];
    std::error_code sec;
    const auto n = fs::file_size(job.path, sec);
    if (!sec && n == job.size) {
      ++plan.present;
      ++plan.progress.done_files;
      plan.progress.done_bytes += job.size;
      lines.add("Ассет уже есть: " + job.name + " (" + job.hash.substr(0, 12) + ")");
    } else {
      plan.to_fetch.push_back(i);
    }
  }
  return plan;
}

// A file of the wrong size at an object's name is the game's to read unless it goes: a skipped
// object leaves its name empty, so the next preparation asks for it again.
void drop_wrong_size(const AssetJob& job) {
  if (job.size == 0) return;  // no listed size: nothing to call wrong
  std::error_code ec;
  const auto n = fs::file_size(job.path, ec);
  if (ec || n == job.size) return;
  fs::remove(job.path, ec);
}

// Fetches what the plan lacks; answers how many objects were skipped. An object the server does
// not give (an error status, a broken connection, wrong bytes) is logged and skipped at once,
// without a second try: one missing sound must not stop a launch or hold it up, and the next
// preparation asks for it again. What cannot be written to disk ends the stage.
Result<std::uint32_t> fetch_assets(AppHandle& app, const core::http::Client& client,
                                   AssetPlan& plan, core::CancelToken cancel) {
  AssetsProgress& progress = plan.progress;
  emit_assets_progress(progress, app);
  launcher_log_write("Ассеты: к загрузке " + std::to_string(plan.to_fetch.size()) + " файлов (" +
                     std::to_string(plan.present) + " уже на диске), потоков " +
                     std::to_string(kAssetDownloadPermits));

  // Two names with one hash are one file: fetched once, counted for both.
  std::vector<core::DownloadItem> items;
  std::vector<std::vector<const AssetJob*>> owners;
  std::unordered_map<std::string_view, std::size_t> by_path;  // views into the jobs' paths
  for (std::size_t i : plan.to_fetch) {
    const AssetJob* job = &plan.jobs[i];
    const auto [it, fresh] = by_path.try_emplace(job->path.native(), items.size());
    if (!fresh) {
      owners[it->second].push_back(job);
      continue;
    }
    items.push_back(
        {job->url, job->path, job->hash, job->size ? std::optional(job->size) : std::nullopt});
    owners.push_back({job});
  }
  auto owners_of = [&](const core::DownloadItem& item) -> const std::vector<const AssetJob*>& {
    return owners[static_cast<std::size_t>(&item - items.data())];
  };

  LogLines lines;
  std::uint32_t finished = plan.present;
  core::Throttle report;
  (void)report.due();  // the report above was the first
  auto count_finished = [&](const AssetJob& job) {
    ++finished;
    ++progress.done_files;
    progress.done_bytes += job.size;
  };
  auto options = options_for(kAssetDownloadPermits, 0, cancel);
  options.on_file_start = [&](const core::DownloadItem& item) {
    for (const AssetJob* job : owners_of(item)) {
      lines.add("GET " + job->url);
      lines.add("Ассет: начало " + job->name + " (" + job->hash + ")");
    }
  };
  options.on_file_done = [&](std::size_t, std::size_t, const core::DownloadItem& item) {
    // A listed size was checked on arrival; only an object without one is measured.
    std::uint64_t body_bytes = item.size.value_or(0);
    if (!item.size) {
      std::error_code size_ec;
      body_bytes = fs::file_size(item.dest, size_ec);
      if (size_ec) body_bytes = 0;
    }
    for (const AssetJob* job : owners_of(item)) {
      count_finished(*job);
      lines.add("Ассет: готово " + job->name + " (" + std::to_string(body_bytes) + " байт)");
    }
    if (report.due()) {
      lines.flush();
      emit_assets_progress(progress, app);
    }
  };
  const auto failed = core::download_many(client, items, options, core::keep_going);
  std::optional<Error> unwritable;
  std::uint32_t skipped = 0;
  for (const core::FailedDownload& f : failed) {
    if (f.failure.kind == core::DownloadFailureKind::Cancelled) return core::cancelled();
    const auto& names = owners[f.index];
    if (f.failure.kind == core::DownloadFailureKind::Io) {
      if (!unwritable)
        unwritable = "Ассет " + names.front()->name + " не скачался: " + f.failure.error();
      continue;
    }
    drop_wrong_size(*names.front());
    for (const AssetJob* job : names) {
      count_finished(*job);
      ++skipped;
      lines.add("Ассет пропущен " + job->name + " — " + f.failure.text);
    }
  }
  lines.flush();
  if (cancel) return core::cancelled();
  if (unwritable) return fail(*unwritable);

  // The count is of what is on disk now; the skipped ones are told apart.
  std::string done = "Ассеты: готово (" + std::to_string(finished - skipped) + "/" +
                     std::to_string(progress.total_files) + ")";
  if (skipped) done += ", пропущено " + std::to_string(skipped);
  launcher_log_write(done);
  progress.done_files = progress.total_files;
  progress.done_bytes = progress.total_bytes;
  emit_assets_progress(progress, app);
  return skipped;
}

}  // namespace

Result<std::uint32_t> install_assets(AppHandle& app, const core::http::Client& client,
                                     const fs::path& assets_dir, const VersionJson& ref,
                                     core::CancelToken cancel) {
  // Versions share the objects folder: two stages must not write the same object at once.
  std::unique_lock stage(g_assets_stage, std::defer_lock);
  while (!stage.try_lock_for(std::chrono::milliseconds(100)))
    if (cancel) return core::cancelled();
  AssetPlan plan = TRY(plan_assets(client, assets_dir, ref, cancel));
  return fetch_assets(app, client, plan, cancel);
}

}  // namespace vorn
