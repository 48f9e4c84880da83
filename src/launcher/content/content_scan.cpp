/*
 * Turns the content files of a game folder into records with their SHA-1, reading a file's bytes
 * only when its stored size or time no longer matches. Work goes in two steps: probing checks
 * name, extension and file type and looks up the stored hash, then finish hashes what is left on
 * several threads and fills the fresh map. The whole scans load hashes.json first, move or merge
 * fresh into stored afterwards, and save only on a difference. Probing reads stored and saving
 * writes it, so that swap has to come after probing.
 */
#include "launcher/content/content_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <thread>

#include "core/hash.h"
#include "core/json.h"
#include "core/runtime.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/base/best_effort.h"

namespace vorn {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kDisabled = ".disabled";
constexpr std::string_view kJar[] = {"jar"};
constexpr std::string_view kZip[] = {"zip"};
constexpr std::string_view kZipJar[] = {"zip", "jar"};
constexpr std::size_t kMaxHashThreads = 8;

fs::path cache_path(const fs::path& game_dir) {
  return game_dir / ".vorn" / "hashes.json";
}

// What a content file is before its bytes are known: steps up to the cache test.
struct Probe {
  fs::path path;
  ScannedContentFile file;
  HashEntry entry;  // sha1 filled when the stored entry still holds
};

// Reads no file bytes. The path is what gets opened, while folder and name give the cache key and
// the extension, so the two must describe the same file.
std::optional<Probe> probe(const HashCache& cache, const fs::path& path, std::string_view folder,
                           std::string_view name, ContentKind kind,
                           const std::optional<std::string>& world) {
  std::string lower = core::ascii_lower(name);
  bool enabled = true;
  // One ".disabled" is taken off before the extension test: "Foo.JAR.disabled" is tested as
  // "foo.jar" and marked not enabled. A second such suffix would stay and fail the test.
  if (lower.size() >= kDisabled.size() && lower.ends_with(kDisabled)) {
    lower.resize(lower.size() - kDisabled.size());
    enabled = false;
  }
  bool accepted = false;
  // The character before the extension must be a dot, so "ajar" is refused for "jar"; the size
  // test keeps that index from going below zero.
  for (std::string_view ext : content_kind_extensions(kind))
    if (lower.size() > ext.size() && lower.ends_with(ext) &&
        lower[lower.size() - ext.size() - 1] == '.')
      accepted = true;
  if (!accepted) return std::nullopt;

  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts as content, while a folder
  // named "x.zip" does not.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  Probe p;
  p.path = path;
  // The key keeps the name's own case and its ".disabled", so switching a file on or off changes
  // its key and it is hashed again.
  p.file.relative_path = std::string(folder) + "/" + std::string(name);
  p.file.world = world;
  p.file.enabled = enabled;
  p.file.kind = kind;
  p.entry.size = static_cast<std::uint64_t>(st.st_size);
  // A time before 1970 becomes 0, since a negative value would wrap to a huge unsigned number.
  p.entry.modified = st.st_mtime > 0 ? static_cast<std::uint64_t>(st.st_mtime) : 0;
  // Both size and time must match for the stored hash to be reused; otherwise sha1 stays empty,
  // which is how finish knows the file needs reading.
  if (auto it = cache.stored.find(p.file.relative_path); it != cache.stored.end() &&
                                                         it->second.size == p.entry.size &&
                                                         it->second.modified == p.entry.modified)
    p.entry.sha1 = it->second.sha1;
  return p;
}

// Hashes every probe the cache could not answer, on up to eight pool threads, then records
// the results in probe order; unreadable files drop out.
std::vector<ScannedContentFile> finish(HashCache& cache, std::vector<Probe>& probes) {
  std::vector<std::size_t> todo;
  for (std::size_t i = 0; i < probes.size(); ++i)
    if (probes[i].entry.sha1.empty()) todo.push_back(i);
  // One char per probe, not vector<bool>, whose packed bits could not be written by several
  // threads at once without a data race.
  std::vector<char> unreadable(probes.size(), 0);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // Each worker takes the next unclaimed index from the shared counter, so no probe is handled
    // twice and the threads write to separate elements without a lock.
    for (std::size_t k; (k = next.fetch_add(1)) < todo.size();) {
      const std::size_t i = todo[k];
      if (auto sha1 = core::sha1_file(probes[i].path))
        probes[i].entry.sha1 = std::move(*sha1);
      else
        unreadable[i] = 1;
    }
  };
  // The smallest of the work, the cap and the core count: 3 files on 16 cores use 3 threads, 40
  // files on 4 cores use 4. hardware_concurrency may return 0, hence the floor of 1.
  const std::size_t threads =
      std::min({todo.size(), kMaxHashThreads,
                static_cast<std::size_t>(std::max(1u, std::thread::hardware_concurrency()))});
  if (threads <= 1) {
    work();
  } else {
    std::latch done(static_cast<std::ptrdiff_t>(threads));
    for (std::size_t t = 0; t < threads; ++t)
      core::spawn_blocking([&] {
        work();
        done.count_down();
      });
    // The tasks hold references to this function's locals, so it must not go on until each one has
    // counted down.
    done.wait();
  }

  std::vector<ScannedContentFile> out;
  out.reserve(probes.size());
  for (std::size_t i = 0; i < probes.size(); ++i) {
    if (unreadable[i] != 0) continue;
    Probe& p = probes[i];
    p.file.sha1 = p.entry.sha1;
    // Filled on the calling thread after hashing has ended, so the map needs no lock. The key is
    // read here before the file record is moved out below.
    cache.fresh[p.file.relative_path] = p.entry;
    out.push_back(std::move(p.file));
  }
  return out;
}

void probe_folder(const HashCache& cache, std::string_view folder, ContentKind kind,
                  const std::optional<std::string>& world, std::vector<Probe>& out) {
  const fs::path dir = cache.game_dir / fs::path(std::string(folder));
  std::vector<std::string> names;
  std::error_code ec;
  // A missing folder sets the error code and the loop does not run; an error midway ends the
  // listing with the names found so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (core::is_valid_utf8(name)) names.push_back(std::move(name));
  }
  // Directory order is unspecified, so sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  for (const auto& name : names)
    if (auto p = probe(cache, dir / name, folder, name, kind, world)) out.push_back(std::move(*p));
}

// The kind and world a listed folder text names, under the listing rules.
std::optional<std::pair<ContentKind, std::optional<std::string>>> listed_folder(
    std::string_view folder) {
  if (folder == "mods") return std::pair{ContentKind::Mod, std::optional<std::string>()};
  if (folder == "resourcepacks")
    return std::pair{ContentKind::ResourcePack, std::optional<std::string>()};
  if (folder == "shaderpacks") return std::pair{ContentKind::Shader, std::optional<std::string>()};
  constexpr std::string_view kSaves = "saves/", kPacks = "/datapacks";
  // 16 is the length of "saves/" (6) plus "/datapacks" (10). "saves/W/datapacks" has 17
  // characters, leaving 1 for the world. The 15 characters of "saves/datapacks" pass both affix
  // tests by sharing a slash, and without the size test the subtraction would wrap.
  if (folder.size() >= 16 && folder.starts_with(kSaves) && folder.ends_with(kPacks)) {
    std::string_view world = folder.substr(kSaves.size(), folder.size() - 16);
    if (world.empty() || world == "." || world == ".." ||
        world.find_first_of("/:\\") != std::string_view::npos)
      return std::nullopt;
    return std::pair{ContentKind::Datapack, std::optional<std::string>(world)};
  }
  return std::nullopt;
}

std::vector<Probe> probe_listed(const HashCache& cache, const std::vector<std::string>& paths) {
  std::vector<Probe> probes;
  for (const auto& path : paths) {
    // The last slash splits folder from name: "mods/a.jar" gives "mods" and "a.jar". The folder
    // must then match a listed one exactly, so "mods/sub/a.jar" is skipped.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string_view folder = std::string_view(path).substr(0, slash);
    const std::string_view name = std::string_view(path).substr(slash + 1);
    auto where = listed_folder(folder);
    if (!where || name.empty() || name == ".." || name.find('\\') != std::string_view::npos)
      continue;
    const fs::path file = cache.game_dir / fs::path(std::string(folder)) / std::string(name);
    if (auto p = probe(cache, file, folder, name, where->first, where->second))
      probes.push_back(std::move(*p));
  }
  return probes;
}

// Compares the maps, not their text, because an unordered map has no fixed order when written.
void save_if_changed(const HashCache& cache, const HashEntries& before) {
  // A scan that confirmed every entry leaves the file as it is.
  if (cache.stored != before) best_effort(save_hash_cache(cache), "кэш хешей файлов");
}

}  // namespace

std::string_view content_kind_name(ContentKind kind) {
  switch (kind) {
    case ContentKind::Mod:
      return "mod";
    case ContentKind::ResourcePack:
      return "resourcepack";
    case ContentKind::Shader:
      return "shader";
    case ContentKind::Datapack:
      return "datapack";
  }
  return "mod";
}

// The spans point at constants with static lifetime, so a caller may keep them.
std::span<const std::string_view> content_kind_extensions(ContentKind kind) {
  switch (kind) {
    case ContentKind::Mod:
      return kJar;
    case ContentKind::ResourcePack:
    case ContentKind::Shader:
      return kZip;
    case ContentKind::Datapack:
      return kZipJar;
  }
  return kJar;
}

std::optional<HashEntries> read_hash_entries(std::string_view text) {
  // A key given twice inside one entry spoils the file; elsewhere the last one wins.
  std::vector<std::vector<std::string>> open_objects;
  bool repeated = false;
  json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) open_objects.emplace_back();
    if (event == json::parse_event_t::object_end) open_objects.pop_back();
    // Only objects are counted: the root is 1, "files" is 2 and an entry is 3, so repeated paths
    // one level up are not caught here.
    if (event == json::parse_event_t::key && open_objects.size() == 3) {
      auto& keys = open_objects.back();
      const auto& key = parsed.get_ref<const std::string&>();
      repeated = repeated || std::find(keys.begin(), keys.end(), key) != keys.end();
      keys.push_back(key);
    }
    return true;
  };
  // With exceptions off, malformed text comes back as a discarded value, tested on the next line.
  const json doc = json::parse(text.begin(), text.end(), watch, false);
  if (doc.is_discarded() || repeated || !doc.is_object()) return std::nullopt;
  HashEntries out;
  const json* files = core::json_member(doc, "files");
  // A document without "files" is a valid empty cache, unlike one whose "files" has the wrong
  // type.
  if (!files) return out;
  if (!files->is_object()) return std::nullopt;
  for (const auto& [path, entry] : files->items()) {
    // {"size", "modified", "sha1"}, or the three values alone in that order.
    json named;
    const json* fields = &entry;
    if (entry.is_array() && entry.size() == 3) {
      // [1024, 1700000000, "ab"] becomes the named form, so one set of reads below serves both.
      // The temporary is declared outside this branch because fields points at it afterwards.
      named = {{"size", entry[0]}, {"modified", entry[1]}, {"sha1", entry[2]}};
      fields = &named;
    } else if (!entry.is_object()) {
      return std::nullopt;
    }
    auto size = core::json_opt_u64(*fields, "size");
    auto modified = core::json_opt_u64(*fields, "modified");
    auto sha1 = core::json_opt_string(*fields, "sha1");
    if (!size || !modified || !sha1) return std::nullopt;
    out[path] = HashEntry{*size, *modified, std::move(*sha1)};
  }
  return out;
}

std::string hash_entries_text(const HashEntries& entries) {
  nlohmann::ordered_json files = nlohmann::ordered_json::object();
  for (const auto& [path, e] : entries)
    files[path] = {{"size", e.size}, {"modified", e.modified}, {"sha1", e.sha1}};
  nlohmann::ordered_json doc;
  doc["files"] = std::move(files);
  // Invalid UTF-8 is replaced in the output instead of making dump throw.
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Does not fail: an absent or rejected file leaves stored empty, and the cost is that the files
// are hashed again.
HashCache load_hash_cache(const fs::path& game_dir) {
  HashCache cache;
  cache.game_dir = game_dir;
  if (auto text = core::read_file(cache_path(game_dir)))
    if (auto entries = read_hash_entries(*text)) cache.stored = std::move(*entries);
  return cache;
}

// Writes stored and ignores fresh, so new hashes must be put into stored before this call.
Result<void> save_hash_cache(const HashCache& cache) {
  return core::write_file_atomic(cache_path(cache.game_dir), hash_entries_text(cache.stored));
}

std::optional<ScannedContentFile> scan_content_file(HashCache& cache, const fs::path& file,
                                                    std::string_view folder, std::string_view name,
                                                    ContentKind kind,
                                                    const std::optional<std::string>& world) {
  auto p = probe(cache, file, folder, name, kind, world);
  if (!p) return std::nullopt;
  std::vector<Probe> one;
  one.push_back(std::move(*p));
  // With at most one file to hash, finish stays on the calling thread. The result goes into fresh
  // and nothing is saved here.
  auto out = finish(cache, one);
  if (out.empty()) return std::nullopt;
  return std::move(out.front());
}

// Appends to out without clearing it, and leaves both stored and the file on disk as they were.
void refresh_hash_cache(HashCache& cache, std::string_view folder, ContentKind kind,
                        const std::optional<std::string>& world,
                        std::vector<ScannedContentFile>& out) {
  std::vector<Probe> probes;
  probe_folder(cache, folder, kind, world, probes);
  for (auto& f : finish(cache, probes)) out.push_back(std::move(f));
}

std::vector<ScannedContentFile> hash_listed_files(HashCache& cache,
                                                  const std::vector<std::string>& paths) {
  auto probes = probe_listed(cache, paths);
  return finish(cache, probes);
}

std::vector<std::string> list_datapack_worlds(const fs::path& game_dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(game_dir / "saves", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (core::is_valid_utf8(name) && core::is_dir_following(it->path() / "datapacks"))
      out.push_back(std::move(name));
  }
  return out;
}

std::vector<ScannedContentFile> scan_instance_content(const fs::path& game_dir) {
  HashCache cache = load_hash_cache(game_dir);
  std::vector<Probe> probes;
  probe_folder(cache, "mods", ContentKind::Mod, std::nullopt, probes);
  probe_folder(cache, "resourcepacks", ContentKind::ResourcePack, std::nullopt, probes);
  probe_folder(cache, "shaderpacks", ContentKind::Shader, std::nullopt, probes);
  auto worlds = list_datapack_worlds(game_dir);
  std::sort(worlds.begin(), worlds.end());
  for (const auto& world : worlds)
    probe_folder(cache, "saves/" + world + "/datapacks", ContentKind::Datapack, world, probes);
  // One call for all folders, so the threads share the whole list and a folder with few files does
  // not hold up the rest.
  auto files = finish(cache, probes);
  const HashEntries before = std::move(cache.stored);
  // Replacing instead of merging drops the entries of files that are gone or could not be read.
  cache.stored = std::move(cache.fresh);
  save_if_changed(cache, before);
  return files;
}

std::vector<ScannedContentFile> scan_listed_content(const fs::path& game_dir,
                                                    const std::vector<std::string>& paths) {
  HashCache cache = load_hash_cache(game_dir);
  auto files = hash_listed_files(cache, paths);
  // A copy, not a move as in the full scan, because the merge below needs the old entries to stay
  // in stored.
  const HashEntries before = cache.stored;
  for (auto& [path, entry] : cache.fresh) cache.stored[path] = entry;
  save_if_changed(cache, before);
  return files;
}

}  // namespace vorn
