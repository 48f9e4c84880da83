#pragma once
// The one road to the Modrinth catalogue: its HTTP client, GET and POST over the main API and
// its mirror with one Russian text per failure, the query encoders, the version record the
// launcher keeps of a catalogue version, and the verified download of a catalogue file.
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"
#include "core/json.h"
#include "core/percent.h"
#include "core/result.h"

namespace vorn {

// "de-radarede/1.0.3 (<site>)", 60 seconds for each request; built anew for every job.
Result<core::http::Client> modrinth_client();

// The version-2 bases in the order they are tried (main, then mirror), no trailing slash, and
// the single version-3 base.
const std::vector<std::string>& modrinth_v2_bases();
std::string modrinth_v3_base();

inline constexpr std::string_view kModrinthNotFoundText = "Не найдено на Modrinth";

// GET base + path: 2xx is the JSON answer, 404 "Не найдено на Modrinth" (no further base),
// another status "Modrinth ответил <n>", no answer "Modrinth недоступен: <err>". A body that is
// not JSON ends the call with the reader's text.
Result<nlohmann::json> modrinth_get_json(const core::http::Client& client, std::string_view path);
// POST of a JSON body; a 429 is waited out (x-ratelimit-reset) up to three attempts per base.
Result<nlohmann::json> modrinth_post_json(const core::http::Client& client, std::string_view path,
                                          const nlohmann::json& body);

// The wait a 429 asks for: missing or unreadable 2 s, "0" 1 s, at most 10 s.
std::chrono::seconds rate_limit_wait(const std::optional<std::string>& header);
// Tests replace the sleep of a rate-limit wait (nullptr restores the real one).
void set_modrinth_sleep_for_tests(std::function<void(std::chrono::seconds)> sleep);

// Query values and path segments are encoded by the core encoder.
using core::percent_encode;
// The list as a compact JSON array of strings, percent-encoded ("%5B%22fabric%22%5D").
std::string json_array_param(const std::vector<std::string>& items);
using core::json_string_list;

// The primary file of a catalogue version.
struct ModrinthFile {
  std::string url;
  std::string sha1;  // as the catalogue wrote it
  std::string file_name;
};

struct ModrinthVersion {
  std::string id;  // never empty
  std::string project_id;
  std::string version_number;
  std::string name;
  std::string date_published;
  std::string version_type;
  std::vector<std::string> loaders;
  std::vector<std::string> file_sha1s;  // lower case, in the order of "files"
  std::string changelog;
  std::optional<ModrinthFile> primary_file;
};

std::optional<ModrinthVersion> parse_modrinth_version(const nlohmann::json& version);
// The first element of "files" marked primary, else the first element; null when none.
const nlohmann::json* primary_version_file(const nlohmann::json& version);
// The project ids of the "required" dependencies, each once, in their first order.
std::vector<std::string> parse_version_dependencies(const nlohmann::json& version);
// The catalogue loaders that serve a loader word ("quilt" is served by quilt and fabric).
std::vector<std::string> parse_loader_kind(const std::optional<std::string>& loader_word);

// The name itself, or "Странное имя файла у мода" for an empty name, one with "/", "\" or a
// NUL, or one that begins with ".".
Result<std::string> check_mod_file_name(std::string_view name);

// Whether a URL may be fetched as a catalogue file: https on the catalogue's file host or its
// mirror, nothing else.
bool is_catalogue_file_url(std::string_view url);
// The mirror's copy of a file on the catalogue's file host (the same path on the mirror);
// none for any other URL.
std::optional<std::string> catalogue_mirror_url(std::string_view url);
// The file's bytes from the first candidate that answers with the expected SHA-1: the URLs in
// order, then the mirror copy of each file-host URL. "Сервер ответил <n>", "Файл скачался с
// ошибкой (не совпала контрольная сумма)", the transport text, or "Не удалось скачать файл".
// Received bytes count into the progress bus's byte total as they arrive.
Result<std::string> download_verified(const core::http::Client& client,
                                      const std::vector<std::string>& urls,
                                      std::string_view expected_sha1);
// download_verified, then the bytes land beside the target (its extension replaced by "part")
// and are moved over it.
Result<void> download_to_file(const core::http::Client& client,
                              const std::vector<std::string>& urls, std::string_view expected_sha1,
                              const std::filesystem::path& target);

}  // namespace vorn
