/*
 * Reads and writes "options.txt" as ordered key and value pairs, and carries control settings from
 * one instance's file to another's. Reading sorts a folder into one of three states, and the copy
 * depends on them: an unreadable target ends it, a target with settings is merged into, and one
 * without gets a new short file. Sources are tried from the latest played backwards until one has
 * a control line. That single source is then written out, and a failed write does not move on to
 * an older instance.
 */
#include "launcher/instances/controls_copy.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "core/fs_util.h"
#include "core/unicode_text.h"
#include "launcher/base/best_effort.h"
#include "launcher/instances/instances.h"
#include "launcher/instances/play_stats.h"
#include "launcher/instances/transfer_prefs.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Compared whole and case-sensitively, so a key that merely contains one of these names is not a
// control.
constexpr std::array<std::string_view, 9> kControlNames = {
    "autoJump",         "touchscreen",           "invertYMouse",
    "toggleCrouch",     "toggleSprint",          "rawMouseInput",
    "mouseSensitivity", "mouseWheelSensitivity", "discrete_mouse_scroll"};

bool has_control_line(const std::vector<OptionLine>& lines) {
  return std::ranges::any_of(lines, [](const OptionLine& l) { return is_control_option(l.key); });
}

// The source's control lines merged into the target's: a line of the same key takes the new
// value in its place, a key the target lacks is appended; nothing else moves.
std::vector<OptionLine> merge_controls(std::vector<OptionLine> target,
                                       const std::vector<OptionLine>& source) {
  // With target a:1, key_x:2 and source key_x:5, key_y:6, b:7 the result is a:1, key_x:5, key_y:6:
  // b is no control key and stays behind.
  for (const auto& line : source) {
    if (!is_control_option(line.key)) continue;
    auto it = std::ranges::find(target, line.key, &OptionLine::key);
    if (it != target.end())
      it->value = line.value;
    else
      target.push_back(line);
  }
  return target;
}

}  // namespace

bool is_control_option(std::string_view key) {
  if (key.size() >= 4 && key.starts_with("key_")) return true;
  return std::ranges::find(kControlNames, key) != kControlNames.end();
}

OptionsFile read_options_file(const fs::path& folder) {
  OptionsFile out;
  const fs::path file = folder / "options.txt";
  std::error_code ec;
  // The status follows links, so a link that leads nowhere counts as a missing file and leaves the
  // state at None.
  if (!fs::exists(fs::status(file, ec))) return out;
  auto text = core::read_file(file);
  if (!text || !core::is_valid_utf8(*text)) {
    out.state = OptionsFile::State::Unreadable;
    return out;
  }
  for (std::string_view line : core::text_lines(*text)) {
    // Only the first colon splits: "a:b:c" gives key "a" and value "b:c", and options_text joins
    // them back to the same line.
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    out.lines.push_back({std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))});
  }
  if (!out.lines.empty()) out.state = OptionsFile::State::Lines;
  return out;
}

std::optional<std::vector<OptionLine>> read_options_txt(const fs::path& folder) {
  OptionsFile file = read_options_file(folder);
  if (file.state != OptionsFile::State::Lines) return std::nullopt;
  return std::move(file.lines);
}

std::string options_text(const std::vector<OptionLine>& lines) {
  std::string text;
  for (const auto& line : lines) text += line.key + ":" + line.value + "\n";
  return text;
}

Result<void> write_options_txt(const std::vector<OptionLine>& lines, const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(io_error_text(ec));
  return core::write_file_atomic(folder / "options.txt", options_text(lines), ".options.txt.part");
}

void copy_controls_from_last_played(const fs::path& target, bool only_if_missing) {
  if (!load_transfer_prefs().copy_controls_to_new) return;
  OptionsFile current = read_options_file(target);
  // Settings that cannot be read are still the player's: they are never replaced.
  if (current.state == OptionsFile::State::Unreadable) return;
  // Unreadable has already returned, so a false value here means a missing file or one without
  // settings, and a new file may be made.
  const bool has_settings = current.state == OptionsFile::State::Lines;
  if (only_if_missing && has_settings) return;

  std::vector<std::pair<std::string, std::int64_t>> candidates;
  for (const auto& [row, stat] : load_play_stats())
    if (stat.last_played > 0) candidates.emplace_back(row, stat.last_played);
  // Latest first; rows with equal times keep the order in which load_play_stats gave them.
  std::ranges::stable_sort(candidates, std::greater<>{},
                           &std::pair<std::string, std::int64_t>::second);

  for (const auto& [row, played] : candidates) {
    auto folder = copy_row_folder(row);
    // The target may itself be the row played last, and copying from itself would end the search
    // with nothing gained. Rows whose folder is gone are passed over too.
    if (!folder || !core::is_dir_following(*folder) || core::same_path(*folder, target)) continue;
    auto source = read_options_txt(*folder);
    if (!source || !has_control_line(*source)) continue;

    std::vector<OptionLine> lines;
    // The "version" line goes only into a new file. A merged target keeps its own, because
    // merge_controls takes nothing but control keys.
    if (has_settings) {
      lines = merge_controls(std::move(current.lines), *source);
    } else {
      for (const auto& line : *source)
        if (is_control_option(line.key) || line.key == "version") lines.push_back(line);
    }
    best_effort(write_options_txt(lines, target), "перенос управления в " + target.string());
    return;
  }
}

}  // namespace vorn
