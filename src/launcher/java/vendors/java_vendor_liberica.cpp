// BellSoft Liberica through the Discovery API: the latest release of a feature version; the
// service publishes a SHA-1 per archive.
#include "core/endpoints.h"
#include "launcher/java/vendors/java_vendor_common.h"

namespace vorn {

using namespace java_vendor_detail;

// Returns the first entry that passes the same filters the query already asks for. A 404 or an
// answer that is no array reads as no package, not as an unreachable vendor.
Result<JavaPackage> liberica_latest_package(const core::http::Client& client, std::uint32_t major) {
  std::string url = std::string(core::endpoints::kLibericaApi) +
                    "/v1/liberica/releases?version-feature=" + std::to_string(major) +
                    "&version-modifier=latest&bitness=64&os=linux&arch=x86&package-type=tar.gz"
                    "&bundle-type=jre&installation-type=archive";
  auto doc = TRY(get_json(client, "liberica", url));
  if (!doc || !doc->is_array()) return fail(no_package_text("liberica", major));
  for (const auto& entry : *doc) {
    if (!entry.is_object()) continue;
    // An entry without a GA field counts as generally available.
    if (entry.value("featureVersion", 0u) != major || !entry.value("GA", true)) continue;
    if (json_string(entry, "os") != "linux" || json_string(entry, "bundleType") != "jre" ||
        json_string(entry, "packageType") != "tar.gz" ||
        json_string(entry, "architecture") != "x86" || entry.value("bitness", 0u) != 64)
      continue;
    JavaPackage out;
    out.url = json_string(entry, "downloadUrl");
    out.file_name = json_string(entry, "filename");
    // May stay empty; the download then shows progress without a total.
    out.size = size_at(entry, "size");
    out.checksum_kind = core::HashKind::Sha1;
    // Lower-cased first, because is_hex_digest accepts only a-f.
    out.checksum = core::ascii_lower(json_string(entry, "sha1"));
    out.version = json_string(entry, "version");
    // A SHA-1 has 40 hex digits. Without a usable digest the archive could not be checked, so a
    // later entry gets its chance.
    if (out.url.empty() || !is_hex_digest(out.checksum, 40)) continue;
    return out;
  }
  return fail(no_package_text("liberica", major));
}

}  // namespace vorn
