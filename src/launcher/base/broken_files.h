#pragma once
// A state file that exists but cannot be read is never overwritten by an empty record: before
// the next write it is moved aside, under its name with ".broken-" and a local time stamp.
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace vorn {

// Renames the file to "<name>.broken-<YYYYMMDD-HHMMSS>" (a free name: "-2", "-3", ... when that
// one is taken, never replacing a file) and logs the move with the reason. The error is the
// rename's text; the file then stays where it was.
Result<std::filesystem::path> set_broken_file_aside(const std::filesystem::path& file,
                                                    std::string_view reason);

// A rename that never replaces an existing target: 0, or the errno (EEXIST when the target
// exists).
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vorn
