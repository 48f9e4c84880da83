// Azul Zulu through the Azul Metadata API: the latest GA package, then its details for the
// SHA-256 and size.
#include "core/endpoints.h"
#include "launcher/java/vendors/java_vendor_common.h"

namespace vorn {

using namespace java_vendor_detail;

// [17,0,11] becomes "17.0.11". Joining stops at the first element that is not an unsigned number,
// so [17,"x",3] gives "17"; a non-array gives an empty string.
static std::string joined_numbers(const nlohmann::json& arr) {
  std::string out;
  if (!arr.is_array()) return out;
  for (const auto& n : arr) {
    if (!n.is_number_unsigned()) break;
    if (!out.empty()) out += '.';
    out += std::to_string(n.get<std::uint64_t>());
  }
  return out;
}

Result<JavaPackage> zulu_latest_package(const core::http::Client& client, std::uint32_t major) {
  const std::string base = std::string(core::endpoints::kZuluApi) + "/metadata/v1/zulu/packages/";
  std::string url = base + "?java_version=" + std::to_string(major) +
                    "&os=linux&arch=x64&archive_type=tar.gz&java_package_type=jre"
                    "&javafx_bundled=false&crac_supported=false"
                    "&release_status=ga&availability_types=CA&latest=true&page=1&page_size=20";
  auto list = TRY(get_json(client, "zulu", url));
  if (!list || !list->is_array()) return fail(no_package_text("zulu", major));
  // Entries are tried in the order the API lists them and the first complete one is returned. The
  // checks on the list entry come first because each candidate that passes them costs another
  // request.
  for (const auto& entry : *list) {
    std::string uuid = json_string(entry, "package_uuid");
    std::string name = json_string(entry, "name");
    // "os=linux" may also list the musl builds (named "…linux_musl_x64…"), which need Alpine.
    if (uuid.empty() || !name.ends_with(".tar.gz") || name.find("musl") != std::string::npos)
      continue;
    // The conditional yields a temporary whose life the const reference extends, so jv stays valid
    // to the end of the iteration.
    const auto& jv = entry.contains("java_version") ? entry["java_version"] : nlohmann::json();
    if (!jv.is_array() || jv.empty() || jv[0] != major) continue;
    auto detail = TRY(get_json(client, "zulu", base + uuid));
    if (!detail) continue;
    // An absent libc type is accepted, since the name has already been checked for musl; a stated
    // type other than glibc is not.
    if (std::string libc = json_string(*detail, "lib_c_type"); !libc.empty() && libc != "glibc")
      continue;
    JavaPackage out;
    out.url = json_string(*detail, "download_url");
    // The details are the first source of the link, the list entry the second.
    if (out.url.empty()) out.url = json_string(entry, "download_url");
    out.file_name = name;
    out.size = size_at(*detail, "size");
    out.checksum_kind = core::HashKind::Sha256;
    out.checksum = core::ascii_lower(json_string(*detail, "sha256_hash"));
    out.version = joined_numbers(jv);
    // Java [17,0,11], build 9 and distro [17,50,19] give "17.0.11+9 (zulu 17.50.19)"; absent parts
    // are simply left off.
    if (auto b = size_at(entry, "openjdk_build_number")) out.version += "+" + std::to_string(*b);
    if (std::string distro = joined_numbers(entry.value("distro_version", nlohmann::json()));
        !distro.empty())
      out.version += " (zulu " + distro + ")";
    // Without a link and a full SHA-256 the next entry is tried.
    if (out.url.empty() || !is_hex_digest(out.checksum, 64)) continue;
    return out;
  }
  return fail(no_package_text("zulu", major));
}

}  // namespace vorn
