// SAP SapMachine through the project's GitHub releases: the newest non-draft, non-prerelease
// release of the major, its "sapmachine-jre-<version>_linux-x64_bin.tar.gz" asset and the
// companion ".sha256.txt" asset.
#include <cctype>

#include "core/endpoints.h"
#include "launcher/java/vendors/java_vendor_common.h"

namespace vorn {

using namespace java_vendor_detail;

namespace {

// "sapmachine-17.0.11" -> "17.0.11"; empty when the tag is of another major.
std::string release_version(const std::string& tag, std::uint32_t major) {
  // Tag "sapmachine-17.0.11" with major 17 leaves "17.0.11"; two leading digits are counted and
  // "17" is compared as a whole, so major 1 does not match it.
  constexpr std::string_view prefix = "sapmachine-";
  if (!tag.starts_with(prefix)) return {};
  std::string version = tag.substr(prefix.size());
  std::size_t digits = 0;
  while (digits < version.size() && std::isdigit(static_cast<unsigned char>(version[digits])))
    ++digits;
  if (digits == 0 || version.substr(0, digits) != std::to_string(major)) return {};
  // The major must end the text or be followed by '.' or '+'; a tag such as "sapmachine-17-x"
  // therefore gives an empty result.
  if (digits < version.size() && version[digits] != '.' && version[digits] != '+') return {};
  return version;
}

// The returned pointer refers into the release passed in, so that JSON must outlive it.
const nlohmann::json* asset_named(const nlohmann::json& release, const std::string& name) {
  if (!release.contains("assets") || !release["assets"].is_array()) return nullptr;
  for (const auto& a : release["assets"])
    if (json_string(a, "name") == name) return &a;
  return nullptr;
}

}  // namespace

Result<JavaPackage> sapmachine_latest_package(const core::http::Client& client,
                                              std::uint32_t major) {
  const nlohmann::json* best = nullptr;
  std::string best_version;
  // The chosen release is kept as a pointer into a stored page, so the pages have to live until
  // the package is filled in. The reserve matches the three-page limit and spares push_back from
  // relocating them.
  std::vector<nlohmann::json> pages;
  pages.reserve(3);
  // Releases come newest first; early-access builds of the next major crowd the first page, so
  // a few pages are read before giving up.
  for (int page = 1; page <= 3 && !best; ++page) {
    std::string url = std::string(core::endpoints::kSapMachineGithubApi) +
                      "/releases?per_page=100&page=" + std::to_string(page);
    auto doc = TRY(get_json(client, "sapmachine", url));
    if (!doc || !doc->is_array() || doc->empty()) break;
    pages.push_back(std::move(*doc));
    for (const auto& rel : pages.back()) {
      if (!rel.is_object() || rel.value("draft", false) || rel.value("prerelease", false)) continue;
      std::string version = release_version(json_string(rel, "tag_name"), major);
      if (version.empty()) continue;
      // A release without the Linux x64 JRE archive is skipped so an older one can win. This check
      // is also what lets the archive be dereferenced after the loop without a null test.
      if (!asset_named(rel, "sapmachine-jre-" + version + "_linux-x64_bin.tar.gz")) continue;
      // Date order is not version order: a page may list a patch of an older line first. The whole
      // page is compared, and further pages are read only while nothing has matched.
      if (!best || compare_java_versions(version, best_version) > 0) {
        best = &rel;
        best_version = version;
      }
    }
  }
  if (!best) return fail(no_package_text("sapmachine", major));

  const std::string stem = "sapmachine-jre-" + best_version + "_linux-x64_bin";
  const auto* archive = asset_named(*best, stem + ".tar.gz");
  JavaPackage out;
  out.url = json_string(*archive, "browser_download_url");
  out.file_name = stem + ".tar.gz";
  out.size = size_at(*archive, "size");
  out.checksum_kind = core::HashKind::Sha256;
  out.version = best_version;

  if (const auto* sums = asset_named(*best, stem + ".sha256.txt")) {
    auto resp = client.get(json_string(*sums, "browser_download_url"));
    if (!resp) return fail(vendor_unreachable_text("sapmachine", resp.error()));
    // A response that arrived may still carry an error status, whose body must not be parsed as a
    // checksum.
    if (resp->status < 200 || resp->status >= 300)
      return fail(vendor_unreachable_text("sapmachine", core::http::status_error(resp->status)));
    // "<hex>  <file name>"
    std::string first;
    // Takes the first whitespace-delimited word: "AB12  file.tar.gz" gives "AB12", lowercased
    // below. Leading blanks are skipped.
    for (char c : resp->body) {
      if (std::isspace(static_cast<unsigned char>(c))) {
        if (!first.empty()) break;
        continue;
      }
      first += c;
    }
    out.checksum = core::ascii_lower(first);
  } else {
    // Newer release pages carry the digest on the asset itself.
    std::string digest = json_string(*archive, "digest");
    if (digest.starts_with("sha256:")) out.checksum = core::ascii_lower(digest.substr(7));
  }
  // SHA-256 is 32 bytes, hence 64 hex digits. A package without a usable checksum is refused, not
  // returned unverified.
  if (out.url.empty() || !is_hex_digest(out.checksum, 64))
    return fail(vendor_unreachable_text("sapmachine", "у архива нет контрольной суммы"));
  return out;
}

}  // namespace vorn
