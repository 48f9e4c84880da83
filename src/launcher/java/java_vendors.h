#pragma once
// The four vendors' public release services, asked for the newest generally available Linux
// x64 JRE of one major as a tar.gz archive. Each client answers the same package record, with
// the checksum in the form that vendor publishes it.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hash.h"
#include "core/http.h"
#include "core/result.h"

namespace vorn {

struct JavaVendor {
  std::string id;
  std::string name;
  std::vector<std::uint32_t> majors;  // ascending
};

// {id, name, majors}, in this order.
nlohmann::ordered_json to_json(const JavaVendor& vendor);

// The fixed table: temurin, zulu, liberica, sapmachine, in this order.
const std::vector<JavaVendor>& java_vendor_table();
const JavaVendor* find_java_vendor(std::string_view id);
// "Eclipse Temurin" for an unknown id, as for a runtime key without a vendor.
std::string java_vendor_name(std::string_view id);

struct JavaPackage {
  std::string url;        // absolute; rewritten like every outgoing address
  std::string file_name;  // the archive's own name
  std::optional<std::uint64_t> size;
  core::HashKind checksum_kind = core::HashKind::Sha256;
  std::string checksum;  // lower-case hex
  std::string version;   // the vendor's build text, e.g. "17.0.11+9"
};

// The newest package of that major, or the player-facing reason there is none. A vendor that
// offers no package of the major fails with the text that starts with kNoPackagePrefix.
Result<JavaPackage> find_latest_java_package(const core::http::Client& client,
                                             std::string_view vendor_id, std::uint32_t major);

Result<JavaPackage> temurin_latest_package(const core::http::Client& client, std::uint32_t major);
Result<JavaPackage> zulu_latest_package(const core::http::Client& client, std::uint32_t major);
Result<JavaPackage> liberica_latest_package(const core::http::Client& client, std::uint32_t major);
Result<JavaPackage> sapmachine_latest_package(const core::http::Client& client,
                                              std::uint32_t major);

inline constexpr std::string_view kNoPackagePrefix =
    "В каталоге net.adoptium.java нет пакета java≥";
std::string no_package_text(std::string_view vendor_id, std::uint32_t major);
// "Не получилось спросить <vendor name> о Java: <cause>".
std::string vendor_unreachable_text(std::string_view vendor_id, const std::string& cause);

// Numeric parts of a version text ("17.0.11+9" -> 17, 0, 11, 9), for ordering builds.
std::vector<std::uint64_t> version_numbers(std::string_view text);
// <0, 0 or >0 as a is older than, equal to or newer than b (missing parts count as 0).
int compare_java_versions(std::string_view a, std::string_view b);

// The client every Java download uses: 600 seconds, the launcher's user agent.
core::http::Client java_http_client();

}  // namespace vorn
