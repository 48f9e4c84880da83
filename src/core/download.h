#pragma once
// Batch downloads through one curl multi handle: a concurrency cap per batch, connections
// reused through the client's pooled multi handles (also across batches) and HTTP/2, each file
// written under a temporary name of its writer's own ("<dest>.<pid>-<n>.part", created
// exclusively) and renamed only after its size and SHA-1 match, one retry for a failed or
// truncated transfer, every received chunk added to a byte counter, cancellation between files
// and mid-transfer ("Отменено", from the options' token or the client's).
//
// Writers of one file take turns across processes (a key lock on the file's path in one shared
// lock file, see download_lock_file): a file another
// writer holds waits without holding up the rest of the batch, and when that writer has landed
// it with the SHA-1 asked for, it counts as landed here too. Temporary files of writers that
// died on the way are removed by the next writer of the same file.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "core/file_lock.h"
#include "core/http.h"
#include "core/result.h"

namespace vorn::core {

// The file through which writers of the same files take turns, across the launchers on the same
// data: "downloads.lock" in the shared lock folder (see shared_lock_file). Whatever a launcher
// downloads lands in its data folder or in that data's game folder, so the launchers that may
// write the same file are the ones that share the data.
std::filesystem::path download_lock_file();

// The lock a writer of `dest` holds from its first byte until the file has landed or is gone.
Result<std::optional<KeyLock>> try_lock_download(const std::filesystem::path& dest);

struct DownloadItem {
  std::string url;
  std::filesystem::path dest;
  std::optional<std::string> sha1;    // hex, either case; checked when given
  std::optional<std::uint64_t> size;  // checked when given
};

// Why a file did not land; callers decide by the kind, the text is for the player.
enum class DownloadFailureKind {
  Cancelled,   // the cancel token rose: "Отменено"
  HttpStatus,  // a non-success answer: "HTTP 404"
  Transport,   // no complete answer: the curl error text
  Checksum,    // "Неверная контрольная сумма файла <name>"
  Size,        // "Файл <name> скачался не полностью"
  Io,          // the folder, the lock, the ".part" file or the rename: the system's text
};

struct DownloadFailure {
  DownloadFailureKind kind = DownloadFailureKind::Transport;
  long status = 0;   // the answer's HTTP status when one came, else 0
  std::string text;  // the underlying text (describe_error gets it so)

  // The failure as a Result's error: its text, of the matching kind (a short file reads as a
  // checksum failure, a transport failure as the network).
  Error error() const;
};

struct FailedDownload {
  std::size_t index = 0;    // position in the batch
  DownloadFailure failure;  // text as describe_error made it
};

struct DownloadOptions {
  std::size_t concurrency = 8;
  int retries = 1;  // extra attempts per file
  CancelToken cancel;
  std::atomic<std::uint64_t>* byte_counter = nullptr;  // every received chunk is added
  // Called when a file's first attempt starts (from the calling thread).
  std::function<void(const DownloadItem&)> on_file_start;
  // Called after each file lands (from the calling thread), with how many are done so far.
  std::function<void(std::size_t done, std::size_t total, const DownloadItem&)> on_file_done;
  // Turns a file's failure into the caller's text; default: the underlying text. Never asked
  // for a cancel, which always reads "Отменено".
  std::function<std::string(const DownloadItem&, const DownloadFailure&)> describe_error;
};

// Downloads every item; stops at the first file that fails after its retries (the others in
// flight are abandoned and their temporary files removed) and answers that file's failure
// (DownloadFailure::error, so its kind travels up) with its text:
// "HTTP 404", the curl error, "Неверная контрольная сумма файла <name>" or
// "Файл <name> скачался не полностью" (through describe_error when given). A 4xx status other
// than 408 and 429 is not retried. Items sharing a dest run one after the other, in order.
Result<void> download_many(const http::Client& client, const std::vector<DownloadItem>& items,
                           const DownloadOptions& options);

// The keep-going mode: a failed file (after its retries) does not stop the others. Answers the
// items that did not land, in the order they failed; empty when all landed. A cancel abandons
// the batch: every item not landed by then is answered with the kind Cancelled.
struct KeepGoing {};
inline constexpr KeepGoing keep_going{};
std::vector<FailedDownload> download_many(const http::Client& client,
                                          const std::vector<DownloadItem>& items,
                                          const DownloadOptions& options, KeepGoing);

// One file, stop mode.
Result<void> download_file(const http::Client& client, const DownloadItem& item,
                           const DownloadOptions& options = {});

}  // namespace vorn::core
