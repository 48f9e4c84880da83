/*
 * Installs an official version into the game folder: its document, the parents it inherits from
 * and the client jar. The listing comes first, since it gives the address and the expected SHA-1
 * of every document fetched. Parents must be on disk before the chain is merged, because the merge
 * reads them from there and the jar's address may come from one of them. The jar is then staged,
 * renamed and followed by the document and the listing record, all under one file lock. A base
 * version for a loader goes through the same flow, but only when its files are not there yet.
 */
#include "launcher/versions/vanilla_install.h"

#include <chrono>
#include <set>
#include <system_error>

#include "core/download.h"
#include "core/file_lock.h"
#include "core/json.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/base/console_bus.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "launcher/versions/install_marks.h"

namespace vorn {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr auto kProfileTimeout = std::chrono::seconds(180);
// The same limit as kMaxChainDepth in the merge, counted the same way, so a chain accepted here is
// not refused there for its length.
constexpr std::size_t kMaxParentDepth = 32;

// Looks at the entry itself without following a link, so a dangling link counts as present. The
// error code keeps a failed look from throwing.
bool exists_any(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// GET of a version document: "<what>: " for a failed request, "<what> HTTP: " for an error status.
Result<std::string> fetch_document(const core::http::Client& client, const std::string& url,
                                   const std::string& what) {
  launcher_log_write("GET " + url);
  auto response = client.get(url);
  if (!response) return fail(what + ": " + response.error());
  // Only 400-599 is refused here. A body that came with another odd status goes on to the callers,
  // which compare its SHA-1 with the listing before using it.
  if (response->status >= 400 && response->status <= 599)
    return fail(what + " HTTP: " + core::http::status_error(response->status) + " для " + url);
  return std::move(response->body);
}

// Writes the document dumped anew from its parsed form, so the file need not have the listed
// SHA-1. That has to be checked on the received bytes beforehand.
Result<void> write_document(const fs::path& path, const VersionJson& doc,
                            const char* no_folder_text) {
  if (!path.has_parent_path()) return fail(no_folder_text);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(io_error_text(ec));
  return core::write_file_atomic(path, core::dump_pretty(doc));
}

// Walks the inheritsFrom chain upwards, one parent per call, and fetches those the game folder
// lacks. No parent, a blank one or a document that is not an object ends the walk with success.
Result<void> parents_of(const VersionJson& child, const VersionRoad& road,
                        const core::http::Client& client, const VersionManifest& manifest,
                        std::set<std::string>& seen) {
  if (!child.is_object()) return {};
  auto it = child.find("inheritsFrom");
  if (it == child.end() || !it->is_string()) return {};
  const std::string pid = core::trim_unicode_copy(it->get_ref<const std::string&>());
  if (pid.empty()) return {};
  if (!is_plain_version_id(pid)) return fail("inheritsFrom «" + pid + "»: недопустимый id версии");
  // The starting document's own id is not in the set. For A -> B -> A the walk adds B, then A, and
  // stops when B comes again; without a repeat it stops at the 33rd parent.
  if (!seen.insert(pid).second || seen.size() > kMaxParentDepth)
    return fail("inheritsFrom «" + pid + "»: цепочка родителей замкнулась");

  const fs::path path = version_json_path(road.root, pid);
  std::error_code ec;
  // A parent already on disk is not compared with the listing, but its own parents are still
  // walked. If it is there and does not parse, that is an error and not a reason to fetch it
  // again.
  if (fs::is_regular_file(path, ec)) {
    auto text = TRY(core::read_file(path));
    auto doc = TRY(parse_version_document(text));
    return parents_of(doc, road, client, manifest, seen);
  }
  auto entry = manifest_entry(manifest, pid);
  if (!entry)
    return fail("inheritsFrom «" + pid + "»: нет в манифесте Mojang (нужен родительский профиль)");
  TRY(road.job.check_cancel());
  auto body = TRY(fetch_document(client, entry->url, "version.json " + pid));
  // Compared on the raw body before it is parsed. The listed value is lower-cased because sha1_hex
  // answers in lower case.
  if (sha1_hex(body) != core::ascii_lower(entry->sha1))
    return fail("SHA1 профиля " + pid + " не совпадает с манифестом Mojang");
  auto doc = TRY(parse_version_document(body));
  // Grandparents go first: if one of them fails, this parent is not written, so a document written
  // here has its ancestors in place.
  TRY(parents_of(doc, road, client, manifest, seen));
  TRY(write_document(path, doc, "Некорректный путь к version.json родителя"));
  TRY(record_listing_sha1(pid, body, entry->sha1));
  launcher_log_write("Записан родительский профиль " + pid + " (inheritsFrom)");
  return {};
}

// Passed to the download as its error formatter. Only an HTTP status failure names the address as
// well.
std::string client_jar_error(const core::DownloadItem& item, const core::DownloadFailure& failure) {
  if (failure.kind == core::DownloadFailureKind::HttpStatus)
    return "client.jar HTTP: " + failure.text + " для " + item.url;
  return "client.jar: " + failure.text;
}

}  // namespace

std::string install_user_agent() {
  return std::string("DE-Radarede/") + VORN_VERSION;
}

core::http::Client install_http_client(std::chrono::seconds timeout, core::CancelToken cancel) {
  return core::http::Client(
      {.timeout = timeout, .user_agent = install_user_agent(), .cancel = cancel});
}

bool ProfileFiles::present() const {
  // A document that does not read is as good as none: the flow fetches it again.
  return exists_any(jar) && version_document_readable(document);
}

ProfileFiles profile_files(const fs::path& root, std::string_view id) {
  return ProfileFiles{version_jar_path(root, id), version_json_path(root, id)};
}

// Each call starts with an empty set of seen ids, while the caller's manifest serves the whole
// chain without another fetch.
Result<void> install_parent_profile(const VersionJson& child, const VersionRoad& road,
                                    const core::http::Client& client,
                                    const VersionManifest& manifest) {
  std::set<std::string> seen;
  return parents_of(child, road, client, manifest, seen);
}

Result<fs::path> install_vanilla_profile(const VersionRoad& road, const core::http::Client& given,
                                         std::string_view id_view) {
  const core::CancelToken cancel = road.job.cancel;
  // A silent server must not outlast a cancel.
  const core::http::Client client = given.with_cancel(cancel);
  const std::string id(id_view);
  const ProfileFiles files = profile_files(road.root, id);
  const fs::path& jar_path = files.jar;
  const fs::path& json_path = files.document;
  TRY(road.job.check_cancel());

  const VersionManifest manifest = TRY(fetch_version_manifest(client));
  std::size_t listed = 0;
  if (manifest.is_object() && manifest.contains("versions") && manifest["versions"].is_array())
    listed = manifest["versions"].size();
  launcher_log_write("Манифест: " + official_manifest_url() + " (версий в списке ~" +
                     std::to_string(listed) + ")");
  auto entry = manifest_entry(manifest, id);
  if (!entry)
    return fail("Версии " + id + " нет в официальном манифесте (только чистая ваниль из списка)");
  TRY(road.job.check_cancel());

  const std::string body = TRY(fetch_document(client, entry->url, "version.json"));
  if (sha1_hex(body) != core::ascii_lower(entry->sha1))
    return fail("SHA1 version.json для " + id + " не совпадает с манифестом Mojang");
  const VersionJson doc = TRY(parse_version_document(body));
  // Must come before the merge below, which fails on a parent that is not in the game folder.
  TRY(install_parent_profile(doc, road, client, manifest));
  if (!json_path.has_parent_path()) return fail("Некорректный путь к version.json");

  // Merged only to find the client jar, which a document may inherit. What is written at the end
  // is the unmerged doc, with its inheritsFrom kept.
  const VersionJson merged = TRY(resolve_inherited_version(road.root, doc));
  // Points into merged, which therefore has to outlive it. Each level is tested with contains
  // first, since operator[] on a const json is undefined for a missing key.
  const json* client_download = nullptr;
  if (merged.is_object() && merged.contains("downloads") && merged["downloads"].is_object() &&
      merged["downloads"].contains("client") && merged["downloads"]["client"].is_object() &&
      merged["downloads"]["client"].contains("url") &&
      merged["downloads"]["client"]["url"].is_string())
    client_download = &merged["downloads"]["client"];
  if (!client_download)
    return fail("В profile версии нет downloads.client (слишком старая или не ваниль)");
  TRY(road.job.check_cancel());

  // The jar is staged beside its final name; it and the document land only when both are ready.
  // Another launcher process may be landing the same version (its base for a loader, say): one
  // at a time from the staging to the rename.
  fs::path landing_lock = jar_path;
  // += adds to the file name without a separator: "1.21.jar" becomes "1.21.jar.lock" in the same
  // folder.
  landing_lock += ".lock";
  {
    // The lock file lies in this folder, so the folder has to exist before the lock is taken.
    std::error_code dir_ec;
    fs::create_directories(jar_path.parent_path(), dir_ec);
    if (dir_ec) return fail(io_error_text(dir_ec));
  }
  // Held until the function returns. The staged name is the same in every process, so without the
  // lock two downloads could write into one file.
  const core::FileLock landing = TRY(core::lock_file(landing_lock, cancel));
  const std::string url = (*client_download)["url"].get<std::string>();
  fs::path staged = jar_path;
  staged += ".new";
  std::optional<std::string> sha1;
  // A SHA-1 that is not a string of 40 characters is left out instead of failing the install, and
  // so is a size below that is not a positive whole number.
  if (auto s = client_download->find("sha1"); s != client_download->end() && s->is_string() &&
                                              s->get_ref<const std::string&>().size() == 40)
    sha1 = s->get<std::string>();
  std::optional<std::uint64_t> size;
  if (auto s = client_download->find("size");
      s != client_download->end() && s->is_number_unsigned() && s->get<std::uint64_t>() > 0)
    size = s->get<std::uint64_t>();
  launcher_log_write("GET " + url);
  core::DownloadOptions options;
  options.concurrency = 1;
  options.cancel = cancel;
  options.byte_counter = &downloaded_bytes_total;
  options.describe_error = client_jar_error;
  TRY(core::download_file(client, core::DownloadItem{url, staged, sha1, size}, options));
  std::error_code ec;
  // The size is only for the log, where a failed look shows as 0. It does not stop the install;
  // the rename below sets ec afresh and decides.
  const auto got = fs::file_size(staged, ec);
  launcher_log_write("client.jar: получено " + std::to_string(ec ? 0 : got) +
                     " байт, запись на диск…");

  // Jar first, document second, listing record last: the record is what says "current".
  fs::rename(staged, jar_path, ec);
  if (ec) return fail(io_error_text(ec));
  // If a first install breaks off before this write, the jar stands there without a document.
  // ProfileFiles::present() then answers false and the next run fetches both.
  TRY(write_document(json_path, doc, "Некорректный путь к version.json"));
  TRY(record_listing_sha1(id, body, entry->sha1));
  launcher_log_write("client.jar записан: " + strip_verbatim_prefix(jar_path));
  return json_path;
}

// The mark is taken before the look at the files, so the base is held even when nothing has to be
// installed. A road without marks skips that step.
Result<void> ensure_base_vanilla_installed(const VersionRoad& road, std::string_view base_id) {
  // The install fills the base's files too (its assets and libraries come with the loader's).
  if (road.marks) TRY(road.marks->hold(base_id));
  if (profile_files(road.root, base_id).present()) return {};
  const core::http::Client client = install_http_client(kProfileTimeout, road.job.cancel);
  TRY(install_vanilla_profile(road, client, base_id));
  return {};
}

}  // namespace vorn
