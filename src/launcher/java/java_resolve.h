#pragma once
// Which Java a game version needs, which Javas the computer has (scanned and cached), and the
// choice of one for an install or a launch.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/cancel.h"
#include "core/http.h"
#include "core/result.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/java/java_probe.h"

namespace vorn {

namespace fs = std::filesystem;

// ---- The computer's Javas ----
struct JavaInstallation {
  std::string path;  // the Java home
  std::uint32_t major = 0;
  std::string label;  // "Java 17 (PATH)"
};
nlohmann::ordered_json to_json(const JavaInstallation& inst);

struct SystemJavaScan {
  std::vector<JavaInstallation> installations;
  std::optional<std::string> scanned_at;  // RFC 3339 UTC with "Z"
};
nlohmann::ordered_json to_json(const SystemJavaScan& scan);

// refresh false answers the cached scan (file, else memory) and scans only when there is none.
Result<SystemJavaScan> java_resolve_scan_system(bool refresh);

// RFC 3339 in UTC with as many fraction digits (none, 3, 6 or 9) as the time needs.
std::string scan_time_text(std::chrono::system_clock::time_point t);

// ---- What a version needs ----
struct JavaRequirement {
  enum class Kind { AtLeast, Exactly };
  Kind kind = Kind::AtLeast;
  std::uint32_t major = 8;
  bool accepts(std::uint32_t m) const { return kind == Kind::Exactly ? m == major : m >= major; }
};
// The legacy launch wrapper needs exactly Java 8; else javaVersion.majorVersion or at least 8.
// A per-instance minimum (javaMin) raises the floor and overrides "exactly 8".
JavaRequirement java_requirement_for(const nlohmann::json& version_doc,
                                     std::optional<std::uint32_t> java_min = std::nullopt);
// "Java 17 или новее", "ровно Java 8".
std::string java_requirement_words(const JavaRequirement& req);

// ---- The choice ----
struct JavaChoice {
  fs::path executable;
  std::string source;  // "launcher" or "computer"
  std::uint32_t major = 0;
  std::string description;
};

struct EnsureJavaOptions {
  std::string phase = "install";  // console progress phase
  core::CancelToken cancel;       // raised: core::kCancelledText, the download stops
};

// A launcher runtime that fits, else a download from the preferred vendor, else a Java from
// the computer.
Result<JavaChoice> ensure_java_for_version(AppHandle& app, const core::http::Client& client,
                                           const HomePersist& settings, const JavaRequirement& req,
                                           const EnsureJavaOptions& options = {});

// The install tail's step: reports "progress.checkingJava", logs the requirement and makes
// sure a fitting Java is present; the install's cancel also stops its Java download.
Result<JavaChoice> check_java_for_install(AppHandle& app, const core::http::Client& client,
                                          const HomePersist& settings, std::string_view version_id,
                                          const nlohmann::json& merged_version,
                                          std::string_view phase, core::CancelToken cancel = {});

}  // namespace vorn
