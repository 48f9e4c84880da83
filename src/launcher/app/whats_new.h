#pragma once
// The what's-new notes built into the program and the build the player dismissed last
// (settings/whats_new.json).
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace vorn {

// The built-in log: one "<build id>\x1F<note>" per line, newest first; the first id is the
// running build's.
std::string_view whats_new_notes();

// (build id, message) of every line with a non-empty id and message, both trimmed.
std::vector<std::pair<std::string_view, std::string_view>> split_text_lines(std::string_view text);

struct SeenState {
  std::string seen;
};

// Nothing when the file is missing, unreadable or not a valid state.
std::optional<SeenState> read_whats_new_seen();
// {"seen":"<build>"}, compact.
Result<void> save_whats_new_seen(std::string_view build);

// The notes new for this player ({build, sections}), or null; may record the current build
// as seen (a fresh data root, or nothing left to show).
Result<nlohmann::ordered_json> whats_new_pending_from(std::string_view notes, bool fresh_root);
// "Странная сборка лаунчера" for an empty build or one over 64 bytes (the command trims it).
Result<void> whats_new_dismiss_build(std::string_view build);

}  // namespace vorn
