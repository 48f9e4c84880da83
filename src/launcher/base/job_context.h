#pragma once
// What a long job (an install, a launch, a modpack, an import, an export, a transfer, a move)
// hands each of its stages: the shell, the job's cancel, and the progress phase it reports under
// on the console bus. The head builds it once; a stage takes it and never builds its own.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/app_handle.h"
#include "core/cancel.h"
#include "core/result.h"
#include "launcher/base/console_bus.h"

namespace vorn {

struct JobContext {
  AppHandle& app;
  core::CancelToken cancel;
  std::string_view phase;  // "install", "launch", "modpack"…: a literal

  // One step of the job on the progress strip, while its length is not known.
  void report(std::string_view key, nlohmann::json params = nlohmann::json::object()) const;
  void report(std::uint32_t done, std::uint32_t total, std::string_view key, nlohmann::json params,
              ProgressVariant variant) const;
  void clear() const;

  bool cancelled() const { return cancel.requested(); }
  // "Отменено" once the job's cancel has risen.
  Result<void> check_cancel() const;
};

// The head of a job the player may stop with minecraft_operation_cancel (an install, a launch,
// a modpack, an official update): clears the shared flag, so that a cancel meant for an earlier
// job does not stop this one, and hands out its token. The only place the flag is cleared.
JobContext begin_operation(AppHandle& app, std::string_view phase);

}  // namespace vorn
