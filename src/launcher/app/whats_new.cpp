/*
 * Turns the built-in release notes into the "what's new" data that is still to be shown.
 * whats_new_pending_from splits the notes into build and message pairs, compares them with the
 * build stored in whats_new.json, and groups the unseen messages into titled sections.
 * whats_new_dismiss_build stores a build as seen, after which the same notes give nothing. A null
 * JSON value means there is nothing to show.
 */
#include "launcher/app/whats_new.h"

#include "core/json.h"
#include "core/unicode_text.h"
#include "launcher/base/storage.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// One note per line: build identifier, the \x1F separator, message. The newest comes first,
// because the first line is taken as the current build and the lines above the seen one as unseen.
constexpr std::string_view kNotes =
    "5d1c0a9e3f7b24c68e0d91a7b3c5f2e4a6d8b0c1\x1F"
    "Хранилище: папку игры можно перенести на другой диск прямо из настроек\n"
    "a93e7c1d5b0f28e4c6a1d3b5f7e9c0a2b4d6e8f0\x1F"
    "Журнал: старые журналы сжимаются и удаляются через неделю\n"
    "0c7e2b9d4a6f18c3e5b7d9f1a3c5e7b9d1f3a5c7\x1F"
    "Настройки: параметры сохраняются целиком, даже если лаунчер закрыли посреди записи\n"
    "e4b8f2a6c0d94e1b3f5a7c9e1b3d5f7a9c1e3b5d\x1F"
    "Главная: полоса прогресса показывает скорость скачивания\n"
    "7a1f5c9e3b7d2a6e0c4f8b2d6a0e4c8f2b6d0a4e\x1F"
    "Первый выпуск DE Radarede для Linux\n";

// Upper limits on the notes considered: when the seen build is in the list, when it is stored but
// not listed, and when no state could be read.
constexpr std::size_t kNotesWhenSeenFound = 60;
constexpr std::size_t kNotesWhenSeenUnknown = 25;
constexpr std::size_t kNotesWithoutState = 12;
constexpr std::size_t kMaxTitleChars = 40;
constexpr std::size_t kMaxBuildBytes = 64;

struct Section {
  std::string title;
  std::vector<std::string> items;
};

Result<fs::path> state_path() {
  fs::path dir = TRY(settings_dir());
  return dir / "whats_new.json";
}

void add_note(std::vector<Section>& sections, std::string_view text) {
  std::string title;
  std::string item;
  std::size_t split = text.find(": ");
  std::string_view head = split == std::string_view::npos
                              ? std::string_view{}
                              : core::trim_unicode(text.substr(0, split));
  // A short head before ": " without sentence punctuation becomes the section title: "Главная:
  // полоса…" gives the title "Главная" and the item "Полоса…". Otherwise the whole text goes,
  // capitalized, into the untitled section.
  if (split != std::string_view::npos && !head.empty() &&
      core::utf8_char_count(head) <= kMaxTitleChars &&
      head.find_first_of("!.?") == std::string_view::npos) {
    title = std::string(head);
    item = core::capitalize_first(core::trim_unicode(text.substr(split + 2)));
    // Notes under these two titles are dropped, as are those with nothing after the colon.
    if (item.empty() || title == "Docs" || title == "Документы") return;
  } else {
    item = core::capitalize_first(text);
  }
  for (auto& s : sections) {
    if (s.title != title) continue;
    // The same text under the same title is listed once, at its first position.
    for (const auto& existing : s.items)
      if (existing == item) return;
    s.items.push_back(std::move(item));
    return;
  }
  sections.push_back(Section{std::move(title), {std::move(item)}});
}

}  // namespace

std::string_view whats_new_notes() {
  return kNotes;
}

std::vector<std::pair<std::string_view, std::string_view>> split_text_lines(std::string_view text) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  for (std::string_view line : core::text_lines(text)) {
    std::size_t sep = line.find('\x1F');
    if (sep == std::string_view::npos || sep == 0) continue;
    std::string_view build = core::trim_unicode(line.substr(0, sep));
    std::string_view message = core::trim_unicode(line.substr(sep + 1));
    if (build.empty() || message.empty()) continue;
    out.emplace_back(build, message);
  }
  return out;
}

// An empty result means the state is missing or unusable. An object without "seen" still counts as
// state; its empty build matches no entry, so the limit for an unknown build applies.
std::optional<SeenState> read_whats_new_seen() {
  auto path = state_path();
  if (!path) return std::nullopt;
  auto text = core::read_file(*path);
  if (!text || !core::is_valid_utf8(*text)) return std::nullopt;
  auto doc = core::parse_json_strict(*text);
  if (!doc || !doc->is_object()) return std::nullopt;
  SeenState state;
  if (const auto* seen = core::json_member(*doc, "seen")) {
    if (!seen->is_string()) return std::nullopt;
    state.seen = seen->get<std::string>();
  }
  return state;
}

Result<void> save_whats_new_seen(std::string_view build) {
  std::string text = nlohmann::json{{"seen", std::string(build)}}.dump();
  fs::path path = TRY(state_path());
  return core::write_file_atomic(path, text);
}

Result<nlohmann::ordered_json> whats_new_pending_from(std::string_view notes, bool fresh_root) {
  auto entries = split_text_lines(notes);
  if (entries.empty()) return nlohmann::ordered_json();
  std::string current(entries.front().first);

  std::size_t count;
  if (auto state = read_whats_new_seen()) {
    if (state->seen == current) return nlohmann::ordered_json();
    std::size_t found = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].first == state->seen) {
        found = i;
        break;
      }
    // The index of the seen build equals the number of newer notes: if the third line was seen,
    // found is 2 and entries 0 and 1 are shown.
    count = found < entries.size() ? std::min(found, kNotesWhenSeenFound) : kNotesWhenSeenUnknown;
  } else {
    // In a fresh root there is no earlier version to compare with, so the current build is stored
    // as seen and nothing is shown.
    if (fresh_root) {
      TRY(save_whats_new_seen(current));
      return nlohmann::ordered_json();
    }
    count = kNotesWithoutState;
  }
  count = std::min(count, entries.size());

  std::vector<Section> sections;
  for (std::size_t i = 0; i < count; ++i) add_note(sections, entries[i].second);
  // Moves the untitled section to the end. add_note merges equal titles, so there is at most one,
  // and the loop can stop after moving it.
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (!sections[i].title.empty()) continue;
    Section untitled = std::move(sections[i]);
    sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(i));
    sections.push_back(std::move(untitled));
    break;
  }
  // If every new note was dropped by add_note, the build is stored as seen here, since there is
  // nothing for the user to dismiss.
  if (sections.empty()) {
    TRY(save_whats_new_seen(current));
    return nlohmann::ordered_json();
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["build"] = current;
  out["sections"] = nlohmann::ordered_json::array();
  for (const auto& s : sections) {
    nlohmann::ordered_json section = nlohmann::ordered_json::object();
    section["title"] = s.title;
    section["items"] = s.items;
    out["sections"].push_back(std::move(section));
  }
  return out;
}

Result<void> whats_new_dismiss_build(std::string_view build) {
  // Only the length is checked, 1 to 64 bytes; whether the build occurs in the notes is not.
  if (build.empty() || build.size() > kMaxBuildBytes) return fail("Странная сборка лаунчера");
  return save_whats_new_seen(build);
}

}  // namespace vorn
