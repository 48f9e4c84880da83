#pragma once
// The game's own log4j configuration, named by the version document's "logging"."client": a
// file kept in assets/log_configs and the JVM argument that points the game at it. Game
// versions 1.7 to 1.18 ship a log4j 2 that runs code named in a chat message (CVE-2021-44228);
// this file switches the lookups off, so a version that names one is never started without it.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/cancel.h"
#include "core/http.h"
#include "core/result.h"

namespace vorn {

struct GameLogConfig {
  std::string id;   // "client-1.12.xml": the file name under assets/log_configs
  std::string url;  // where it is fetched from
  std::optional<std::string> sha1;
  std::uint64_t size = 0;  // 0: not listed
  std::string argument;    // "-Dlog4j.configurationFile=${path}"
};

// The document's client configuration; none when it names no "logging"."client". An entry
// without a file, an address or an argument, or whose file id is not one plain file name, fails.
Result<std::optional<GameLogConfig>> read_game_log_config(const nlohmann::json& merged);

// assets/log_configs/<id>, absolute.
std::filesystem::path game_log_config_path(const std::filesystem::path& assets_dir,
                                           const GameLogConfig& config);

// The file of the document's entry in place: kept when its size and SHA-1 match, else fetched
// (one retry). Answers its path, none when the document names no configuration. A file that
// cannot be had fails with a text naming it; "Отменено" when the token rises.
Result<std::optional<std::filesystem::path>> install_game_log_config(
    const core::http::Client& client, const std::filesystem::path& assets_dir,
    const nlohmann::json& merged, core::CancelToken cancel);

// For the launch: the file of the document's entry, present and matching; none when the
// document names no configuration; the failure text naming it when it is missing or changed.
Result<std::optional<std::filesystem::path>> ready_game_log_config(
    const std::filesystem::path& assets_dir, const nlohmann::json& merged);

// The launch's refusal when the file of the document's entry is not there.
std::string game_log_config_missing_text(std::string_view id);

}  // namespace vorn
