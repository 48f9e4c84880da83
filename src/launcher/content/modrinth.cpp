/*
 * Runs requests against a short list of base addresses and turns the answers into the launcher's
 * own records. GET and POST walk the bases in order: a usable answer ends the walk, otherwise the
 * failure noted last becomes the caller's error text. The parsers are lenient, so a version is
 * dropped only when it is no object or has no id. Downloads check each address's host before
 * fetching and compare the SHA-1 when one is given, and download_to_file writes only what passed
 * that. The one piece of changeable shared state is the replaceable sleep, kept under its own
 * mutex.
 */
#include "launcher/content/modrinth.h"

#include <mutex>
#include <thread>

#include "core/endpoints.h"
#include "core/hash.h"
#include "core/json.h"
#include "core/text.h"
#include "launcher/base/console_bus.h"
#include "launcher/base/launcher_log.h"

namespace vorn {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kUserAgent = "de-radarede/1.0.3 (https://deradarede.org)";
constexpr std::chrono::seconds kTimeout{60};
// Counts the first try too: three attempts mean at most two waits per base, and since
// rate_limit_wait gives at most 10 s, at most 20 s of sleeping there.
constexpr int kPostAttemptsPerBase = 3;

// Guards g_sleep alone; both the setter and rate_limit_sleep take it. An empty g_sleep means the
// real thread sleep.
std::mutex g_sleep_mutex;
std::function<void(std::chrono::seconds)> g_sleep;

void rate_limit_sleep(std::chrono::seconds wait) {
  std::function<void(std::chrono::seconds)> sleep;
  {
    // Only the copy is made under the lock. Sleeping while holding it would block
    // set_modrinth_sleep_for_tests for the whole wait, and a replacement that called the setter
    // would deadlock.
    std::lock_guard lock(g_sleep_mutex);
    sleep = g_sleep;
  }
  if (sleep)
    sleep(wait);
  else
    std::this_thread::sleep_for(wait);
}

std::string unreachable(const std::string& error) {
  return "Modrinth недоступен: " + error;
}

std::string answered(long status) {
  return "Modrinth ответил " + std::to_string(status);
}

bool success(long status) {
  return status >= 200 && status <= 299;
}

// The file host's URL with the rest of it after the host's base, or none.
std::optional<std::string_view> file_host_rest(std::string_view url) {
  const std::string_view base = core::endpoints::kModrinthCdn;
  // The size test comes first because the later ones index url[base.size()]. Requiring "/" there
  // keeps out a longer host name that merely begins with the base. Letter case is ignored for the
  // base only.
  if (url.size() <= base.size() || !core::ascii_iequals(url.substr(0, base.size()), base) ||
      url[base.size()] != '/')
    return std::nullopt;
  // The rest keeps its leading "/", so it can be appended straight to a base that has no trailing
  // slash.
  return url.substr(base.size());
}

// The same boundary rule as file_host_rest, as a yes or no for whichever base is given.
bool has_base(std::string_view url, std::string_view base) {
  return url.size() > base.size() && core::ascii_iequals(url.substr(0, base.size()), base) &&
         url[base.size()] == '/';
}

}  // namespace

Result<core::http::Client> modrinth_client() {
  core::http::ClientOptions options;
  options.timeout = kTimeout;
  options.connect_timeout = kTimeout;  // no connect limit of its own
  options.user_agent = std::string(kUserAgent);
  return core::http::Client(std::move(options));
}

// Built once on first use and kept for the life of the process, so the returned reference stays
// valid. The order matters: GET and POST both try the entries from first to last.
const std::vector<std::string>& modrinth_v2_bases() {
  static const std::vector<std::string> bases = {
      std::string(core::endpoints::kModrinthApi) + "/v2",
      std::string(core::endpoints::kModrinthMirror) + "/modrinth/v2"};
  return bases;
}

std::string modrinth_v3_base() {
  return std::string(core::endpoints::kModrinthApi) + "/v3";
}

Result<json> modrinth_get_json(const core::http::Client& client, std::string_view path) {
  std::string last;
  for (const std::string& base : modrinth_v2_bases()) {
    auto response = client.get(base + std::string(path));
    if (!response) {
      last = unreachable(response.error());
      continue;
    }
    // The parse result is returned as it is, error included, so a 2xx with an unreadable body does
    // not move on to the next base.
    if (success(response->status)) return core::parse_json(response->body);
    // A 404 is taken as the final word on the item, and its own error kind lets a caller tell it
    // from an outage. A 500, by contrast, is only noted and the next base is asked.
    if (response->status == 404)
      return fail(ErrorKind::NotFound, std::string(kModrinthNotFoundText));
    last = answered(response->status);
  }
  // Holds the last base's failure: if the first answers 500 and the second cannot be reached, the
  // caller sees the unreachable text, not the 500.
  return fail(last);
}

Result<json> modrinth_post_json(const core::http::Client& client, std::string_view path,
                                const json& body) {
  // Serialised once and sent unchanged on each attempt. The replace handler writes U+FFFD for
  // invalid UTF-8, where the writer's default would throw.
  const std::string text = body.dump(-1, ' ', false, json::error_handler_t::replace);
  const core::http::Headers headers = {{"Content-Type", "application/json"}};
  std::string last;
  for (const std::string& base : modrinth_v2_bases()) {
    for (int attempt = 1; attempt <= kPostAttemptsPerBase; ++attempt) {
      auto response = client.request("POST", base + std::string(path), headers, text);
      if (!response) {
        last = unreachable(response.error());
        // No answer at all is not retried on the same base; the break leaves the attempt loop and
        // the next base starts with a fresh count.
        break;
      }
      if (success(response->status)) return core::parse_json(response->body);
      last = answered(response->status);
      // Only a 429 is worth repeating. The third one also leaves here, before the wait, so no
      // sleep is spent ahead of a base that was not the one limiting. Unlike in GET, a 404 has no
      // special case and goes on to the next base.
      if (response->status != 429 || attempt == kPostAttemptsPerBase) break;
      std::optional<std::string> reset;
      if (auto it = response->headers.find("x-ratelimit-reset"); it != response->headers.end())
        reset = it->second;
      rate_limit_sleep(rate_limit_wait(reset));
    }
  }
  return fail(last);
}

std::chrono::seconds rate_limit_wait(const std::optional<std::string>& header) {
  constexpr std::chrono::seconds kDefault{2};
  if (!header) return kDefault;
  // Bytes from 0x80 up are refused whether char is signed (negative, so below 0x20) or unsigned
  // (above 0x7e). Tabs pass because the trimming below removes them at the ends; one inside the
  // number fails the digit test.
  for (char c : *header)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return kDefault;
  std::string_view v = *header;
  auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!v.empty() && space(v.front())) v.remove_prefix(1);
  while (!v.empty() && space(v.back())) v.remove_suffix(1);
  // One plus sign is allowed: "+5" reads as 5, while "++5" fails on the second sign and a lone "+"
  // is left empty, both giving 2 s.
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty()) return kDefault;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return kDefault;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. A number too large
    // for 64 bits therefore counts as unreadable and gives 2 s, not the 10 s cap.
    if (n > (UINT64_MAX - digit) / 10) return kDefault;
    n = n * 10 + digit;
  }
  // Zero still waits a second, so the retry is not sent at once. Otherwise 7 gives 7 s and 60
  // gives 10 s.
  if (n == 0) return std::chrono::seconds{1};
  return std::chrono::seconds{n > 10 ? 10 : static_cast<std::int64_t>(n)};
}

void set_modrinth_sleep_for_tests(std::function<void(std::chrono::seconds)> sleep) {
  std::lock_guard lock(g_sleep_mutex);
  g_sleep = std::move(sleep);
}

// An empty list still yields an encoded "[]", because the value starts as an array; a default JSON
// value would be written as "null".
std::string json_array_param(const std::vector<std::string>& items) {
  // Written by the JSON writer, so a quote or backslash in an id cannot break the array; plain
  // ids come out exactly as wrapped in quotes.
  json array = json::array();
  for (const auto& item : items) array.push_back(item);
  return percent_encode(array.dump(-1, ' ', false, json::error_handler_t::replace));
}

// The pointer leads into the caller's document and is good only while that lives unchanged. The
// fallback first element may be something other than an object, which parse_modrinth_version
// checks for again.
const json* primary_version_file(const json& version) {
  const json* files = core::json_array(version, "files");
  if (!files || files->empty()) return nullptr;
  for (const auto& file : *files)
    if (file.is_object() && core::json_bool(file, "primary")) return &file;
  return &files->front();
}

std::optional<ModrinthVersion> parse_modrinth_version(const json& version) {
  if (!version.is_object()) return std::nullopt;
  ModrinthVersion v;
  v.id = core::json_string(version, "id");
  if (v.id.empty()) return std::nullopt;
  v.project_id = core::json_string(version, "project_id");
  v.version_number = core::json_string(version, "version_number");
  v.name = core::json_string(version, "name");
  v.date_published = core::json_string(version, "date_published");
  v.version_type = core::json_string(version, "version_type");
  if (const json* loaders = core::json_member(version, "loaders"))
    v.loaders = json_string_list(*loaders);
  v.changelog = core::json_string(version, "changelog");
  if (const json* files = core::json_array(version, "files")) {
    for (const auto& file : *files) {
      const json* hashes = file.is_object() ? core::json_object(file, "hashes") : nullptr;
      // Files without a SHA-1 are skipped, so this list can be shorter than "files" and its
      // indexes need not match.
      if (auto sha1 = hashes ? core::json_opt_string(*hashes, "sha1") : std::nullopt)
        v.file_sha1s.push_back(core::ascii_lower(*sha1));
    }
  }
  if (const json* file = primary_version_file(version); file && file->is_object()) {
    auto url = core::json_opt_string(*file, "url");
    auto name = core::json_opt_string(*file, "filename");
    // Both address and name are required, or the version has no primary file. A missing hash is
    // tolerated as an empty string, which download_verified takes as nothing to compare and which
    // rules out mirror copies.
    if (url && name) {
      const json* hashes = core::json_object(*file, "hashes");
      v.primary_file = ModrinthFile{*url, hashes ? core::json_string(*hashes, "sha1") : "", *name};
    }
  }
  return v;
}

std::vector<std::string> parse_version_dependencies(const json& version) {
  std::vector<std::string> out;
  const json* deps = core::json_array(version, "dependencies");
  if (!deps) return out;
  for (const auto& dep : *deps) {
    if (!dep.is_object() || core::json_string(dep, "dependency_type") != "required") continue;
    std::string id = core::json_string(dep, "project_id");
    // A dependency that names no project is left out, as there would be nothing to look up.
    if (!id.empty() && std::find(out.begin(), out.end(), id) == out.end())
      out.push_back(std::move(id));
  }
  return out;
}

// Words are matched exactly, case included; an absent or unknown one gives an empty list. For
// quilt its own loader stands first.
std::vector<std::string> parse_loader_kind(const std::optional<std::string>& word) {
  if (!word) return {};
  if (*word == "neoforge") return {"neoforge"};
  if (*word == "fabric") return {"fabric"};
  if (*word == "quilt") return {"quilt", "fabric"};
  if (*word == "forge") return {"forge"};
  return {};
}

Result<std::string> check_mod_file_name(std::string_view name) {
  // The explicit length 3 is needed: built from the literal alone, the view would end at the NUL
  // and that character would never be searched for. The leading-dot test also covers "." and "..".
  if (name.empty() || name.starts_with('.') ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
    return fail("Странное имя файла у мода");
  return std::string(name);
}

bool is_catalogue_file_url(std::string_view url) {
  return has_base(url, core::endpoints::kModrinthCdn) ||
         has_base(url, core::endpoints::kModrinthMirror);
}

std::optional<std::string> catalogue_mirror_url(std::string_view url) {
  auto rest = file_host_rest(url);
  if (!rest) return std::nullopt;
  return std::string(core::endpoints::kModrinthMirror) + std::string(*rest);
}

Result<std::string> download_verified(const core::http::Client& client,
                                      const std::vector<std::string>& urls,
                                      std::string_view expected_sha1) {
  const std::string expected = core::ascii_lower(expected_sha1);
  struct Candidate {
    std::string url;
    bool mirror = false;
  };
  std::vector<Candidate> candidates;
  // All given URLs go ahead of all mirror copies: for A and B, both on the file host, the order is
  // A, B, mirror of A, mirror of B.
  for (const auto& url : urls) candidates.push_back({url, false});
  for (const auto& url : urls)
    if (auto mirror = catalogue_mirror_url(url)) candidates.push_back({std::move(*mirror), true});

  // A mod file is held in memory whole: a file's limit, not a document's. Its bytes count on
  // the progress strip as they arrive, so a long download shows it is moving.
  const core::http::Client files =
      client.with_body_limit(core::http::kFileBodyLimit).with_byte_counter(&downloaded_bytes_total);
  // Stays the answer when nothing was actually requested, for an empty list or when each address
  // was skipped, since skipping does not change it.
  std::string last = "Не удалось скачать файл";
  // A copy that came whole but wrong says more than a later address that fails to answer.
  bool damaged = false;
  const auto failed = [&](std::string why) {
    if (!damaged) last = std::move(why);
  };
  for (const Candidate& c : candidates) {
    if (!is_catalogue_file_url(c.url)) {
      // Only the catalogue's own hosts, over TLS: a catalogue answer may name any address.
      launcher_log_write("Modrinth: не качаю файл не с хоста каталога: " + c.url);
      continue;
    }
    // A mirror's copy is taken only when its bytes can be checked.
    if (c.mirror && expected.empty()) continue;
    auto response = files.get(c.url);
    if (!response) {
      failed(response.error());
      continue;
    }
    if (!success(response->status)) {
      failed("Сервер ответил " + std::to_string(response->status));
      continue;
    }
    // With no expected hash the first 2xx body is accepted. The expected one was lower-cased
    // above, so the catalogue's letter case does not matter.
    if (!expected.empty() && core::sha1_hex(response->body) != expected) {
      failed("Файл скачался с ошибкой (не совпала контрольная сумма)");
      // Set after failed(), which ignores texts once this is true; the other way round the
      // checksum message itself would be lost.
      damaged = true;
      continue;
    }
    return std::move(response->body);
  }
  return fail(last);
}

Result<void> download_to_file(const core::http::Client& client,
                              const std::vector<std::string>& urls, std::string_view expected_sha1,
                              const fs::path& target) {
  // The whole file is fetched and checked before anything is written, so a failed download leaves
  // an existing target untouched.
  const std::string bytes = TRY(download_verified(client, urls, expected_sha1));
  fs::path part = target.filename();
  // Replaces only the last extension: "a.b.jar" gives "a.b.part".
  part.replace_extension("part");
  return core::write_file_atomic(target, bytes, part.string());
}

}  // namespace vorn
