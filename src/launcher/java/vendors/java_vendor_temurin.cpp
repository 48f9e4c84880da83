// Eclipse Temurin through the Adoptium API v3: the latest release of a feature version.
#include "core/endpoints.h"
#include "launcher/java/vendors/java_vendor_common.h"

namespace vorn {

using namespace java_vendor_detail;

Result<JavaPackage> temurin_latest_package(const core::http::Client& client, std::uint32_t major) {
  std::string url = std::string(core::endpoints::kTemurinApi) + "/v3/assets/latest/" +
                    std::to_string(major) +
                    "/hotspot?architecture=x64&image_type=jre&os=linux&vendor=eclipse";
  auto doc = TRY(get_json(client, "temurin", url));
  // No document or a non-array answer is reported as no package for this major.
  if (!doc || !doc->is_array()) return fail(no_package_text("temurin", major));
  for (const auto& entry : *doc) {
    if (!entry.is_object() || !entry.contains("binary")) continue;
    const auto& binary = entry["binary"];
    // The query already asks for these values; checking them again keeps an entry for another
    // platform from being installed.
    if (json_string(binary, "image_type") != "jre" || json_string(binary, "os") != "linux" ||
        json_string(binary, "architecture") != "x64")
      continue;
    if (!binary.contains("package")) continue;
    const auto& pkg = binary["package"];
    JavaPackage out;
    out.url = json_string(pkg, "link");
    out.file_name = json_string(pkg, "name");
    out.size = size_at(pkg, "size");
    out.checksum_kind = core::HashKind::Sha256;
    out.checksum = core::ascii_lower(json_string(pkg, "checksum"));
    // The OpenJDK version is preferred; the release name stands in when it is absent or empty.
    if (entry.contains("version")) out.version = json_string(entry["version"], "openjdk_version");
    if (out.version.empty()) out.version = json_string(entry, "release_name");
    // The entry must have a link, a .tar.gz name and 64 hex digits of SHA-256. One that falls
    // short is passed over, so a later complete entry can still be used.
    if (out.url.empty() || !out.file_name.ends_with(".tar.gz") || !is_hex_digest(out.checksum, 64))
      continue;
    return out;
  }
  // Reached when the array is empty or no entry passed the checks.
  return fail(no_package_text("temurin", major));
}

}  // namespace vorn
