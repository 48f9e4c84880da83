#pragma once
// Batch downloads through one curl multi handle: a concurrency cap per batch, connection
// reuse and HTTP/2, each file written as "<dest>.part" and renamed only after its size and
// SHA-1 match, one retry for a failed or truncated transfer, every received chunk added to a
// byte counter, cancellation between files and mid-transfer ("Отменено").
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/http.h"
#include "core/result.h"

namespace vorn::core {

struct DownloadItem {
  std::string url;
  std::filesystem::path dest;
  std::optional<std::string> sha1;    // lower-case hex; checked when given
  std::optional<std::uint64_t> size;  // checked when given
};

struct DownloadOptions {
  std::size_t concurrency = 8;
  int retries = 1;                                   // extra attempts per file
  const std::atomic<bool>* cancel = nullptr;         // raised: stop with "Отменено"
  std::atomic<std::uint64_t>* byte_counter = nullptr;  // every received chunk is added
  // Called after each file lands (from the calling thread), with how many are done so far.
  std::function<void(std::size_t done, std::size_t total, const DownloadItem&)> on_file_done;
  // Turns a file's failure into the caller's text; default: the underlying text.
  std::function<std::string(const DownloadItem&, const std::string& error)> describe_error;
};

// Downloads every item; stops at the first file that fails after its retries (the others in
// flight are abandoned and their ".part" files removed) and answers that file's text:
// "HTTP 404", the curl error, "Неверная контрольная сумма файла <name>" or
// "Файл <name> скачался не полностью" (through describe_error when given). A 4xx status other
// than 408 and 429 is not retried. Items sharing a dest run one after the other, in order.
Result<void> download_many(const http::Client& client, const std::vector<DownloadItem>& items,
                           const DownloadOptions& options);

// One file, same rules.
Result<void> download_file(const http::Client& client, const DownloadItem& item,
                           const DownloadOptions& options = {});

}  // namespace vorn::core
