#pragma once
// The game's "options.txt" (one key:value setting per line), the control keys among its
// settings, and the copy of the controls from the instance played most recently into another
// one: at the first launch of an instance without settings and after a modpack install.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vorn {

struct OptionLine {
  std::string key;    // before the first colon, untrimmed
  std::string value;  // after it, untrimmed (may hold more colons)
  bool operator==(const OptionLine&) const = default;
};

// Keys that begin with "key_", and nine mouse and movement settings by exact name.
bool is_control_option(std::string_view key);

// What a folder's "options.txt" holds. An empty file, or one of lines without a colon, has no
// settings, exactly like a missing one; a file that exists but cannot be read as UTF-8 text is
// told apart, so nobody replaces the player's settings by a few lines of their own.
struct OptionsFile {
  enum class State { None, Lines, Unreadable };
  State state = State::None;
  std::vector<OptionLine> lines;  // in file order, for Lines
};
OptionsFile read_options_file(const std::filesystem::path& folder);
// The lines, or none when the file gives none (missing, unreadable, no key:value line).
std::optional<std::vector<OptionLine>> read_options_txt(const std::filesystem::path& folder);
// "key:value\n" per line, through ".options.txt.part" moved over "options.txt"; the folder is
// created. The I/O error's text on failure.
Result<void> write_options_txt(const std::vector<OptionLine>& lines,
                               const std::filesystem::path& folder);
std::string options_text(const std::vector<OptionLine>& lines);

// With the transfer preference copyControlsToNew on: the control lines of the most recently
// played instance that has any are merged into the target's settings (or, when the target has
// none, make its new file together with the source's "version" line). only_if_missing leaves a
// target that has settings alone. Never fails and logs nothing; a target "options.txt" that
// cannot be read is always left alone.
void copy_controls_from_last_played(const std::filesystem::path& target, bool only_if_missing);

}  // namespace vorn
