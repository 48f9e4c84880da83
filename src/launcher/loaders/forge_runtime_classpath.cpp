/*
 * Turns a version's class path into the one a Forge game starts with: competing versions of a
 * library are cut down to one, installer jars leave, and missing jars are fetched from Maven
 * Central into the home's libraries folder. build_forge_classpath drives the rules in a fixed
 * order, and the other functions are steps that take a list and give back or edit it. Rules
 * recognise jars by folder markers in their paths, so they must run before paths are resolved to
 * their real places. Most rules append their winner at the end, which is why the step that puts
 * jopt-simple first comes late. A failed fetch ends the build with an error, while a client jar
 * that cannot be found is simply not added.
 */
#include "launcher/loaders/forge_runtime_classpath.h"

#include <algorithm>
#include <array>
#include <climits>
#include <deque>
#include <system_error>
#include <utility>

#include "core/download.h"
#include "core/endpoints.h"
#include "core/fs_util.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "launcher/loaders/forge_client_jar.h"
#include "launcher/loaders/forge_maven.h"

namespace vorn {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Slashes at both ends make a marker match whole folders only: "/org/ow2/asm/" does not match
// "/org/ow2/asm-extra/". Markers are in lower case because many are searched for in lower-cased
// paths.
constexpr std::string_view kGson = "/com/google/code/gson/gson/";
constexpr std::string_view kFabricMixin = "/net/fabricmc/sponge-mixin/";
constexpr std::string_view kSpongeMixin = "/org/spongepowered/mixin/mixin/";
constexpr std::string_view kAsm = "/org/ow2/asm/";
constexpr std::string_view kJopt = "/net/sf/jopt-simple/jopt-simple/";
// This folder lies inside kJopt, so a 5.0.4 jar matches both markers, and a rule that spares it
// has to test for this one explicitly.
constexpr std::string_view kJopt504 = "/net/sf/jopt-simple/jopt-simple/5.0.4/";
constexpr std::string_view kJopt6Alpha = "/net/sf/jopt-simple/jopt-simple/6.0-alpha-3/";
constexpr std::string_view kLog4j = "/org/apache/logging/log4j/";
constexpr std::string_view kForgeArtifact = "/net/minecraftforge/forge/";
constexpr std::string_view kNettyEpoll = "netty-transport-classes-epoll";
constexpr std::array<std::string_view, 2> kForgeWrapper = {"forgewrapper",
                                                           "/io/github/zekerzhayard/"};
constexpr std::array<std::string_view, 8> kInstallerOnly = {
    "/net/minecraftforge/forgedownload/",
    "/net/minecraftforge/forgedaemon/",
    "/net/minecraftforge/forgeautorenamingtool/",
    "/net/minecraftforge/binarypatcher/",
    "/net/minecraftforge/installertools/",
    "/com/nothome/javaxdelta/",
    "/com/github/jponge/lzma-java/",
    "/de/siegmar/fastcsv/"};

// Relative to a repository root: the same text gives both the download address and the place under
// home/libraries.
constexpr std::string_view kJoptJar = "net/sf/jopt-simple/jopt-simple/5.0.4/jopt-simple-5.0.4.jar";
// The log4j a 1.13-1.16 Forge game needs: the patched release of the 2.x line (2.11.2, which
// the older Forge launchers took, is open to the JNDI lookup flaw CVE-2021-44228).
constexpr std::string_view kLog4jApiJar =
    "org/apache/logging/log4j/log4j-api/2.17.1/log4j-api-2.17.1.jar";
constexpr std::string_view kLog4jCoreJar =
    "org/apache/logging/log4j/log4j-core/2.17.1/log4j-core-2.17.1.jar";

bool contains(std::string_view text, std::string_view marker) {
  return text.find(marker) != std::string_view::npos;
}
// Matches letter case as the path is written; folded_has below ignores ASCII case.
bool slash_has(const fs::path& p, std::string_view marker) {
  return contains(core::forward_slashes(p.string()), marker);
}
bool folded_has(const fs::path& p, std::string_view marker) {
  return contains(normalise_path_separators(p), marker);
}

// The first "/"-separated segment after the marker in the form.
std::string segment_after(std::string_view form, std::string_view marker) {
  // The marker must be in the form, so callers test with contains first. For the gson marker,
  // ".../gson/gson/2.10.1/gson-2.10.1.jar" gives "2.10.1".
  const std::size_t at = form.find(marker);
  const std::string_view rest = form.substr(at + marker.size());
  return std::string(rest.substr(0, rest.find('/')));
}

// The family rule: the first member, replaced only by a later one of a higher version.
std::optional<std::size_t> family_candidate(const ClasspathList& list, std::string_view marker,
                                            bool folded) {
  std::optional<std::size_t> best;
  std::string best_version;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string form =
        folded ? normalise_path_separators(list[i]) : core::forward_slashes(list[i].string());
    if (!contains(form, marker)) continue;
    std::string version = segment_after(form, marker);
    // The comparison is strict, so of two jars with equal versions the earlier one stays the
    // candidate.
    if (!best || compare_dotted_versions(version, best_version) > 0) {
      best = i;
      best_version = std::move(version);
    }
  }
  return best;
}

// Every member out, the candidate appended at the end; unchanged without members.
ClasspathList keep_newest_at_end(ClasspathList list, std::string_view marker) {
  const auto best = family_candidate(list, marker, true);
  if (!best) return list;
  // Copied before the erase, which removes this entry too and shifts the indexes.
  fs::path winner = list[*best];
  std::erase_if(list, [&](const fs::path& p) { return folded_has(p, marker); });
  list.push_back(std::move(winner));
  return list;
}

void remove_if_slash(ClasspathList& list, std::string_view marker) {
  std::erase_if(list, [&](const fs::path& p) { return slash_has(p, marker); });
}

// The window includes 1.13 and excludes 1.17: 1.16.5 is inside, 1.12.2 and 1.17 are outside.
bool in_log4j_window(std::string_view game_version) {
  return compare_dotted_versions(game_version, "1.13") >= 0 &&
         compare_dotted_versions(game_version, "1.17") < 0;
}

bool is_forge_client_path(const fs::path& p) {
  const std::string s = core::forward_slashes(p.string());
  return contains(s, kForgeArtifact) && s.ends_with("-client.jar");
}

std::string bool_text(bool b) {
  return b ? "true" : "false";
}

// A cancel, the disk and a file that arrived wrong speak for themselves; the server's answers
// name the address.
std::string maven_error(const std::string& url, const Error& error) {
  switch (error.kind()) {
    case ErrorKind::Cancelled:
    case ErrorKind::Io:
    case ErrorKind::Checksum:
      return error;
    case ErrorKind::HttpStatus:
      return "Maven HTTP " + url + ": " + error;
    default:
      return "Maven GET " + url + ": " + error;
  }
}

// The SHA-1 Maven publishes beside an artifact ("<url>.sha1": the digest, maybe a file name).
Result<std::string> maven_sha1(const core::http::Client& client, const std::string& url) {
  const std::string address = url + ".sha1";
  auto response = client.get(address);
  if (!response) return fail("Maven GET " + address + ": " + response.error());
  if (response->status < 200 || response->status > 299)
    return fail("Maven HTTP " + address + ": " + core::http::status_error(response->status));
  // Cutting at 40 characters drops a file name after the digest. A shorter body, or an error page
  // sent with a success status, fails the length or hex test below instead of being taken for a
  // digest.
  const std::string digest = core::ascii_lower(core::trim_unicode(response->body).substr(0, 40));
  if (digest.size() != 40 ||
      !std::ranges::all_of(digest, [](char c) { return core::hex_digit_value(c) >= 0; }))
    return fail("Maven: нет контрольной суммы для " + url);
  return digest;
}

}  // namespace

// The result is for matching only; the class path keeps the original spelling, since lower-casing
// could name another file on a case-sensitive disk.
std::string normalise_path_separators(const fs::path& path) {
  return core::ascii_lower(core::forward_slashes(path.string()));
}

// Compares numerically, part by part: "2.10.1" is above "2.9" because 10 > 9, and "1.20" equals
// "1.20.0". Characters that are not digits are skipped inside a part, so "6.0-alpha-3" reads as 6
// and 3 (the digits 0 and 3 joined).
std::strong_ordering compare_dotted_versions(std::string_view a, std::string_view b) {
  // Each component's digits as a signed 32-bit number; none, or too many, read as 0.
  auto components = [](std::string_view text) {
    std::vector<int> out;
    while (true) {
      const std::size_t dot = text.find('.');
      long long value = 0;
      bool digits = false, too_large = false;
      for (char c : text.substr(0, dot)) {
        if (c < '0' || c > '9') continue;
        digits = true;
        // Once a part has passed INT_MAX no more digits are added, so even a very long run cannot
        // overflow the 64-bit value.
        if (!too_large) value = value * 10 + (c - '0');
        too_large = too_large || value > INT_MAX;
      }
      out.push_back(!digits || too_large ? 0 : static_cast<int>(value));
      if (dot == std::string_view::npos) return out;
      text.remove_prefix(dot + 1);
    }
  };
  const auto ca = components(a), cb = components(b);
  for (std::size_t i = 0; i < std::max(ca.size(), cb.size()); ++i) {
    const int x = i < ca.size() ? ca[i] : 0, y = i < cb.size() ? cb[i] : 0;
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

// Resolving links needs both files to exist; when either cannot be resolved, the paths are
// compared as written.
bool same_resolved_path(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  const fs::path ca = fs::canonical(a, ea), cb = fs::canonical(b, eb);
  if (!ea && !eb) return ca == cb;
  return a == b;
}

ClasspathList apply_gson_rule(ClasspathList list) {
  return keep_newest_at_end(std::move(list), kGson);
}

// Asm is a group of artifacts that each need their own winner. From asm 9.2, asm-tree 9.7 and asm
// 9.7 the list keeps asm 9.7 and asm-tree 9.7, moved to the end in that order.
ClasspathList newest_asm_paths(ClasspathList list) {
  // One winner per artifact, in the order the artifacts first appear.
  std::vector<std::pair<std::string, std::pair<fs::path, std::string>>> winners;
  for (const fs::path& p : list) {
    const std::string folded = normalise_path_separators(p);
    if (!contains(folded, kAsm)) continue;
    // For "asm-tree/9.7/asm-tree-9.7.jar" the text up to the first slash is the artifact and the
    // text up to the second is the version.
    const std::string_view rest = std::string_view(folded).substr(folded.find(kAsm) + kAsm.size());
    const std::size_t first = rest.find('/');
    if (first == std::string_view::npos) continue;
    const std::size_t second = rest.find('/', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string artifact(rest.substr(0, first));
    std::string version(rest.substr(first + 1, second - first - 1));
    auto it = std::ranges::find(winners, artifact, [](const auto& w) { return w.first; });
    if (it == winners.end())
      winners.push_back({artifact, {p, std::move(version)}});
    else if (compare_dotted_versions(version, it->second.second) > 0)
      it->second = {p, std::move(version)};
  }
  std::erase_if(list, [](const fs::path& p) { return folded_has(p, kAsm); });
  for (auto& w : winners) list.push_back(std::move(w.second.first));
  return list;
}

// The order shows in the result: each rule appends its winners, so the asm jars end up behind the
// gson jar.
ClasspathList gson_then_asm_paths(ClasspathList list) {
  return newest_asm_paths(apply_gson_rule(std::move(list)));
}

// One mixin family survives: if a net.fabricmc sponge-mixin jar is listed, all org.spongepowered
// ones leave, whatever their versions. Only without one is the newest org.spongepowered jar kept.
ClasspathList apply_mixin_gson_asm_rules(ClasspathList list) {
  list = keep_newest_at_end(std::move(list), kFabricMixin);
  if (std::ranges::any_of(list, [](const fs::path& p) { return folded_has(p, kFabricMixin); }))
    std::erase_if(list, [](const fs::path& p) { return folded_has(p, kSpongeMixin); });
  else
    list = keep_newest_at_end(std::move(list), kSpongeMixin);
  return gson_then_asm_paths(std::move(list));
}

// Joins one part at a time and skips empty ones, so "a//b" gives folder/a/b. A leading slash is
// dropped as well; appended whole, an absolute path would replace the folder.
fs::path maven_coordinate_segments(const fs::path& folder, std::string_view relative) {
  fs::path out = folder;
  const std::string rel = core::forward_slashes(relative);
  std::string_view rest = rel;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    if (const std::string_view part = rest.substr(0, slash); !part.empty())
      out /= std::string(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return out;
}

// Jars that are neither api nor core share one rank and count as equal, so the sort has to be
// stable to keep their order.
bool log4j_first_order(const fs::path& a, const fs::path& b) {
  auto rank = [](const fs::path& p) {
    const std::string name = p.filename().string();
    const std::string lower = core::is_valid_utf8(name) ? core::ascii_lower(name) : std::string();
    if (contains(lower, "log4j-api")) return 0;
    if (contains(lower, "log4j-core")) return 1;
    return 2;
  };
  return rank(a) < rank(b);
}

// The jar is chosen in this order: a listed 5.0.4, any listed version when there is no universal
// or client jar, then a 5.0.4 file already on disk. If none is found the list comes back
// unchanged; otherwise the result is jopt-simple, log4j inside the version window, then the rest
// in its old order.
ClasspathList put_jopt_simple_first(ClasspathList list, const fs::path& home,
                                    bool universal_or_client, std::string_view game_version) {
  std::optional<fs::path> jopt;
  if (auto it =
          std::ranges::find_if(list, [](const fs::path& p) { return slash_has(p, kJopt504); });
      it != list.end())
    jopt = *it;
  else if (auto any =
               std::ranges::find_if(list, [](const fs::path& p) { return slash_has(p, kJopt); });
           !universal_or_client && any != list.end())
    jopt = *any;
  else if (const fs::path local = maven_coordinate_segments(home / "libraries", kJoptJar);
           fs::is_regular_file(local))
    jopt = local;
  if (!jopt) return list;

  ClasspathList log4j, rest;
  const bool window = in_log4j_window(game_version);
  for (fs::path& p : list) {
    // The chosen jar is dropped wherever it appears, even under another spelling or through a
    // link, because it is put back once at the front.
    if (same_resolved_path(p, *jopt)) continue;
    (window && slash_has(p, kLog4j) ? log4j : rest).push_back(std::move(p));
  }
  std::ranges::stable_sort(log4j, log4j_first_order);
  ClasspathList out{*jopt};
  out.insert(out.end(), log4j.begin(), log4j.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// A file already at the destination ends the work without a request. Otherwise the digest is
// fetched first, so a repository that gives none stops the download before it starts.
Result<void> fetch_missing_maven_jar(const core::http::Client& client, std::string_view relative,
                                     const fs::path& destination) {
  std::error_code ec;
  if (fs::is_regular_file(destination, ec)) return {};
  fs::create_directories(destination.parent_path(), ec);
  if (ec) return fail(io_error_text(ec));
  const std::string rel = core::forward_slashes(relative);
  const std::string url = std::string(core::endpoints::kMavenCentral) + "/" + rel;
  // These jars go on a game's class path: only the bytes the repository vouches for land.
  const std::string sha1 = TRY(maven_sha1(client, url));
  core::DownloadOptions options;
  options.concurrency = 1;
  // The callback holds a reference to url, which lives until the download call below has returned.
  options.describe_error = [&](const core::DownloadItem&, const core::DownloadFailure& f) {
    return maven_error(url, f.error());
  };
  return core::download_file(client, {url, destination, sha1, std::nullopt}, options);
}

// The jar is appended only once its file is in place, so a failed fetch leaves the list as it was.
// It lands at the end; moving it to the front is the work of put_jopt_simple_first.
Result<void> add_jopt_simple_to_classpath(const core::http::Client& client, const fs::path& home,
                                          ClasspathList& list) {
  const fs::path dest = maven_coordinate_segments(home / "libraries", kJoptJar);
  TRY(fetch_missing_maven_jar(client, kJoptJar, dest));
  launcher_log_write("Forge CP: jopt-simple-5.0.4 → " + strip_verbatim_prefix(dest));
  list.push_back(dest);
  return {};
}

// The version comes from the document's libraries or, failing that, from the variant found under
// home. No version, no jar at the expected place or a thin client jar leaves the list unchanged.
void add_forge_client_to_classpath(const fs::path& home, const json& document,
                                   ClasspathList& list) {
  if (std::ranges::any_of(list, is_forge_client_path)) return;
  auto version = forge_version_from_libraries(document);
  if (!version) version = find_forge_jar_variant(home);
  if (!version) return;
  const fs::path jar = forge_library_path(home, *version);
  std::error_code ec;
  // The status is read without following links, so a link at this place does not count as the
  // client jar.
  if (!fs::is_regular_file(fs::symlink_status(jar, ec)) || is_thin_client_jar(jar)) return;
  if (std::ranges::any_of(list, [&](const fs::path& p) { return same_resolved_path(jar, p); }))
    return;
  launcher_log_write("Forge CP: добавлен forge-client (" + strip_verbatim_prefix(jar) + ")");
  // The driver has already resolved the other entries, so this one is resolved too; if that fails,
  // the plain path is used.
  fs::path canonical = fs::canonical(jar, ec);
  list.push_back(ec ? jar : canonical);
}

// Walks the folder depth first, using the front of the queue as a stack. The root has depth 0 and
// folders down to depth 6 are read, so a jar directly inside a depth 6 folder is still found.
bool has_forge_bootstrap_jar(const fs::path& home) {
  const fs::path root = home / "libraries/net/minecraftforge/bootstrap";
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(root, ec))) return false;
  constexpr int kMaxDepth = 6;
  std::deque<std::pair<fs::path, int>> folders{{root, 0}};
  while (!folders.empty()) {
    auto [folder, depth] = std::move(folders.front());
    folders.pop_front();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code sec;
      const auto st = it->symlink_status(sec);
      if (sec) continue;
      // The type is read without following links: a linked folder is not entered, which keeps the
      // walk free of loops, and only its name is tested below.
      if (fs::is_directory(st)) {
        if (depth < kMaxDepth) folders.emplace_front(it->path(), depth + 1);
        continue;
      }
      const std::string name = core::ascii_lower(it->path().filename().string());
      if (name.size() >= 9 && name.starts_with("bootstrap") && name.ends_with(".jar")) return true;
    }
    // A folder that cannot be read ends only its own listing; the walk goes on with the folders
    // still waiting.
    ec.clear();
  }
  return false;
}

namespace {

// The game's own log4j (of the vulnerable window) gives way to the fixed jars, fetched if missing.
Result<void> use_fixed_log4j(const core::http::Client& client, const fs::path& home,
                             ClasspathList& list) {
  // The whole log4j group leaves, not just api and core, and exactly two jars come back. If a
  // fetch fails the list is left cut short, which does no harm in the driver because the error
  // discards it.
  remove_if_slash(list, kLog4j);
  for (std::string_view jar : {kLog4jApiJar, kLog4jCoreJar}) {
    const fs::path dest = maven_coordinate_segments(home / "libraries", jar);
    TRY(fetch_missing_maven_jar(client, jar, dest));
    list.push_back(dest);
  }
  return {};
}

// Jars only the installer needs never reach the game.
void drop_installer_only(ClasspathList& list) {
  std::erase_if(list, [](const fs::path& p) {
    const std::string folded = normalise_path_separators(p);
    // Both conditions are needed: the name ending alone would also remove another project's
    // installer jar.
    if (folded.ends_with("-installer.jar") && contains(folded, kForgeArtifact)) return true;
    return std::ranges::any_of(kInstallerOnly,
                               [&](std::string_view m) { return contains(folded, m); });
  });
}

// At most one jopt-simple stays, at the end: beside a universal or client jar only a listed
// 5.0.4; otherwise 5.0.4 when listed, else the family's best candidate.
void keep_one_jopt_simple(ClasspathList& list, bool universal_or_client) {
  if (universal_or_client) {
    auto first =
        std::ranges::find_if(list, [](const fs::path& p) { return slash_has(p, kJopt504); });
    // Saved as a copy, because the next line removes the whole family, this jar included.
    std::optional<fs::path> keep = first != list.end() ? std::optional(*first) : std::nullopt;
    remove_if_slash(list, kJopt);
    if (keep) list.push_back(std::move(*keep));
  } else {
    std::optional<std::size_t> winner;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (const std::string f = normalise_path_separators(list[i]);
          contains(f, kJopt) && segment_after(f, kJopt) == "5.0.4") {
        winner = i;
        break;
      }
    if (!winner) winner = family_candidate(list, kJopt, true);
    if (winner) {
      fs::path kept = list[*winner];
      std::erase_if(list, [](const fs::path& p) { return folded_has(p, kJopt); });
      list.push_back(std::move(kept));
    }
  }
}

void log_jopt_entries(const ClasspathList& list) {
  for (const fs::path& p : list)
    if (folded_has(p, "/jopt-simple/") || is_forge_client_path(p))
      launcher_log_write("[FORGE-CP]   entry: " + p.string());
  launcher_log_write("[FORGE-CP] FINAL classpath jopt entries:");
  for (const fs::path& p : list)
    if (folded_has(p, "/jopt-simple/")) launcher_log_write("[FORGE-CP]   FINAL: " + p.string());
}

}  // namespace

// Takes the list by value and returns the finished one; an error returns no list, though jars
// fetched before it stay on disk.
Result<ClasspathList> build_forge_classpath(const core::http::Client& client, const fs::path& home,
                                            std::string_view game_version, const json& document,
                                            bool forgewrapper, ClasspathList list) {
  if (!forgewrapper)
    std::erase_if(list, [](const fs::path& p) {
      return std::ranges::any_of(kForgeWrapper,
                                 [&](std::string_view m) { return folded_has(p, m); });
    });

  // These flags describe the list as it came in and are not computed again. The steps below remove
  // neither client nor universal jars, and a client jar added at the very end deliberately does
  // not count.
  const bool has_client = std::ranges::any_of(list, is_forge_client_path);
  const bool has_universal = std::ranges::any_of(list, [](const fs::path& p) {
    const std::string s = core::forward_slashes(p.string());
    return contains(s, kForgeArtifact) && s.ends_with("-universal.jar");
  });
  const bool universal_or_client = has_client || has_universal;
  launcher_log_write("[FORGE-CP] forgeHasClientJar=" + bool_text(has_client) +
                     " forgeUniversalOrClient=" + bool_text(universal_or_client));

  // False in one case only: a client jar, no universal jar and no ForgeWrapper. Then every listed
  // jopt-simple is removed and none is put back; in all other cases exactly 5.0.4 is wanted.
  const bool own_jopt = !has_client || has_universal || forgewrapper;
  // Captures the list by reference, so each call looks at its current content, also after the list
  // has been reassigned.
  auto has_jopt_504 = [&] {
    return std::ranges::any_of(list, [](const fs::path& p) { return slash_has(p, kJopt504); });
  };
  if (own_jopt) {
    remove_if_slash(list, kJopt6Alpha);
    std::erase_if(list,
                  [](const fs::path& p) { return slash_has(p, kJopt) && !slash_has(p, kJopt504); });
    if (!has_jopt_504()) TRY(add_jopt_simple_to_classpath(client, home, list));
  } else {
    remove_if_slash(list, kJopt);
  }

  list = gson_then_asm_paths(std::move(list));

  // Appends the two log4j jars at the end; put_jopt_simple_first later moves them up behind
  // jopt-simple when that step runs.
  if (in_log4j_window(game_version)) TRY(use_fixed_log4j(client, home, list));

  drop_installer_only(list);

  keep_one_jopt_simple(list, universal_or_client);
  std::erase_if(list, [](const fs::path& p) { return folded_has(p, kNettyEpoll); });

  if (own_jopt) {
    list = put_jopt_simple_first(std::move(list), home, universal_or_client, game_version);
    // A last check that 5.0.4 is still listed. Adding it appends at the end, so the ordering has
    // to run once more.
    if (!has_jopt_504()) {
      TRY(add_jopt_simple_to_classpath(client, home, list));
      list = put_jopt_simple_first(std::move(list), home, universal_or_client, game_version);
    }
  }

  log_jopt_entries(list);

  // Comes after the marker rules because resolving a link can lead to a folder where the markers
  // no longer match. An entry that cannot be resolved keeps its path.
  for (fs::path& p : list) {
    std::error_code ec;
    if (fs::path canonical = fs::canonical(p, ec); !ec) p = std::move(canonical);
  }
  if (!forgewrapper) add_forge_client_to_classpath(home, document, list);
  return list;
}

}  // namespace vorn
