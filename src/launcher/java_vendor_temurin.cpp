// Eclipse Temurin through the Adoptium API v3: the latest release of a feature version.
#include "core/endpoints.h"
#include "launcher/java_vendor_common.h"

namespace vorn {

using namespace java_vendor_detail;

Result<JavaPackage> temurin_latest_package(const core::http::Client& client, std::uint32_t major) {
  std::string url = std::string(core::endpoints::kTemurinApi) + "/v3/assets/latest/" +
                    std::to_string(major) +
                    "/hotspot?architecture=x64&image_type=jre&os=linux&vendor=eclipse";
  auto doc = TRY(get_json(client, "temurin", url));
  // An absent document and one that is not a JSON array both end as no package for the major.
  if (!doc || !doc->is_array()) return fail(no_package_text("temurin", major));
  // The first entry that passes every check below is returned, in the order of the answer.
  for (const auto& entry : *doc) {
    if (!entry.is_object() || !entry.contains("binary")) continue;
    const auto& binary = entry["binary"];
    // Repeats the query's filters on the answer itself, so an entry of another image type, system
    // or architecture is never picked.
    if (text_at(binary, "image_type") != "jre" || text_at(binary, "os") != "linux" ||
        text_at(binary, "architecture") != "x64")
      continue;
    if (!binary.contains("package")) continue;
    const auto& pkg = binary["package"];
    JavaPackage out;
    out.url = text_at(pkg, "link");
    out.file_name = text_at(pkg, "name");
    out.size = size_at(pkg, "size");
    out.checksum_kind = core::HashKind::Sha256;
    out.checksum = core::ascii_lower(text_at(pkg, "checksum"));
    if (entry.contains("version")) out.version = text_at(entry["version"], "openjdk_version");
    // Falls back to the release name when the version object is missing or has no OpenJDK version.
    if (out.version.empty()) out.version = text_at(entry, "release_name");
    // Link, archive type and a 64-digit SHA-256 are all required; an incomplete entry does not end
    // the search.
    if (out.url.empty() || !out.file_name.ends_with(".tar.gz") || !is_hex_digest(out.checksum, 64))
      continue;
    return out;
  }
  return fail(no_package_text("temurin", major));
}

}  // namespace vorn
