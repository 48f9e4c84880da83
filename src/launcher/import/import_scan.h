#pragma once
// The scans a player starts by hand: a picked folder, and the count offered while the library
// is empty.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/result.h"
#include "launcher/import/profile.h"

namespace vorn {

// The first source that finds instances in the folder, else the folder itself as a plain game
// folder, else each of its sub-folders; registered like every scan. "Папка не найдена" when it
// is no folder, "В этой папке не нашёл сборок Minecraft" when nothing was found.
Result<std::vector<FoundInstance>> scan_picked_folder(const std::filesystem::path& folder);

// How many found instances to offer: 0 once the offer was dismissed (nothing is scanned) or
// while the library has any row; else those not imported yet.
Result<std::uint32_t> count_import_offer();

}  // namespace vorn
