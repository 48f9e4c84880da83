/*
 * Turns the player's selection into a list of files and computes SHA-1 and SHA-512 for those that
 * may be linked instead of embedded. The selection is first walked on the calling thread, then
 * several threads hash the linkable files, sharing an index counter, a stop flag and a locked
 * progress count. Results are gathered only after all threads have ended; unsafe selections and
 * unreadable files are counted as skipped, while a cancel discards everything.
 */
#include "launcher/modpacks/export/hashes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "core/cancel.h"
#include "core/file_open.h"
#include "core/fs_util.h"
#include "core/hash.h"
#include "launcher/base/console_bus.h"
#include "launcher/modpacks/export/lookup.h"

namespace vorn {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kChunk = 64 * 1024;
// Hashing is read- and digest-bound; a few cores take it to the disk's pace.
constexpr unsigned kMaxHashThreads = 8;

// Never more threads than files: 16 cores and 3 files give 3, and no files give 0, so nothing is
// started. hardware_concurrency may return 0 when the count is unknown, hence the lower bound of
// 1.
unsigned hash_threads(std::size_t files) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<std::size_t>({cores, kMaxHashThreads, files}));
}

}  // namespace

void ExportProgress::emit(std::string_view key, std::uint32_t done, std::uint32_t total) const {
  if (!app) return;
  // Passes every 16th count and the last one, so 40 files give reports at 16, 32 and 40.
  if (done != total && done % 16 != 0) return;
  console_bus_emit_progress(*app, "export", done, total,
                            progress_params(key, json{{"done", done}, {"total", total}}),
                            ProgressVariant::Determinate);
}

Result<FileDigests> hash_file_sha1_sha512(const fs::path& path) {
  // Collected as a regular file, it may be something else by now: that is never waited on.
  const core::UniqueFd fd = TRY(core::open_regular_file(path));
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  core::Hasher sha1(core::HashKind::Sha1);
  core::Hasher sha512(core::HashKind::Sha512);
  auto buffer = std::make_unique<char[]>(kChunk);
  for (;;) {
    // Each piece feeds both digests, so the file is read once and never held whole in memory.
    const ssize_t n = core::read_some(fd.get(), buffer.get(), kChunk);
    if (n < 0) return fail(last_io_error_text());
    if (n == 0) break;
    const std::string_view piece(buffer.get(), static_cast<std::size_t>(n));
    sha1.update(piece);
    sha512.update(piece);
  }
  return FileDigests{sha1.hex_digest(), sha512.hex_digest()};
}

Result<HashedExport> hash_export_files(const fs::path& game_dir,
                                       const std::vector<std::string>& selection,
                                       const ExportProgress& progress) {
  ExportWalk walk;
  walk.game_dir = game_dir;
  for (const std::string& text : selection) {
    auto parts = safe_relative_components(text);
    if (!parts) {
      ++walk.skipped;
      continue;
    }
    // The launcher's own folder is left out silently, without counting as skipped.
    if (parts->front() == ".vorn") continue;
    fs::path disk = game_dir;
    std::string relative;
    for (const auto& part : *parts) {
      disk /= part;
      relative += relative.empty() ? part : "/" + part;
    }
    TRY(collect_export_files(walk, disk, relative, 0));
  }

  // Holds positions in walk.files, not files. The others keep empty digests and still reach the
  // result.
  std::vector<std::size_t> linkable;
  for (std::size_t i = 0; i < walk.files.size(); ++i)
    if (is_linkable_export_file(walk.files[i].relative_path)) linkable.push_back(i);
  const auto total = static_cast<std::uint32_t>(linkable.size());

  // Workers take the next file in list order; the counter of finished files drives progress.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  std::mutex progress_mutex;
  std::uint32_t finished = 0;
  // One byte per file: the workers mark different files at once.
  std::vector<char> unreadable(walk.files.size(), 0);
  auto work = [&] {
    for (;;) {
      // fetch_add hands each position to exactly one worker, so files can be filled in without a
      // lock.
      const std::size_t k = next.fetch_add(1);
      if (k >= linkable.size() || stopped.load()) return;
      if (export_cancel_requested.load()) {
        stopped.store(true);
        return;
      }
      ExportFile& file = walk.files[linkable[k]];
      if (auto digests = hash_file_sha1_sha512(file.disk_path)) {
        file.sha1 = std::move(digests->sha1);
        file.sha512 = std::move(digests->sha512);
      } else {
        unreadable[linkable[k]] = 1;
      }
      // Counting and reporting share the lock, so the reported numbers only rise. An unreadable
      // file counts as finished too.
      std::lock_guard lock(progress_mutex);
      progress.emit("progress.exportHashing", ++finished, total);
    }
  };
  {
    // The jthreads join at the end of this block, which must come before the results are read
    // below.
    std::vector<std::jthread> workers;
    const unsigned threads = hash_threads(linkable.size());
    // Starts at 1 because the calling thread works as well.
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
    if (threads > 0) work();
  }
  if (stopped.load()) return core::cancelled();

  HashedExport out;
  out.skipped = walk.skipped;
  out.files.reserve(walk.files.size());
  for (std::size_t i = 0; i < walk.files.size(); ++i) {
    // Tested by the position in walk.files, so the files that remain keep the order of the walk.
    if (unreadable[i]) {
      ++out.skipped;
      continue;
    }
    out.files.push_back(std::move(walk.files[i]));
  }
  return out;
}

}  // namespace vorn
