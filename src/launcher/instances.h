#pragma once
// Instance rows and their game folders.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vorn {

// A path inside the row's game folder (the folder is created when missing). Fails with
// "Некорректный путь" for a ".." piece or a piece with a colon, "Путь выходит за пределы
// сборки" when the result leaves the folder, or the row resolver's text.
Result<std::filesystem::path> safe_instance_path(std::string_view row_id,
                                                 const std::optional<std::string>& relative);

// The extension of the last component (after "/" or "\"), ASCII lower-cased; empty when none.
std::string lowercase_extension(std::string_view path);

}  // namespace vorn
