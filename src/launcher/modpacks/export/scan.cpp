#include "launcher/modpacks/export/scan.h"

#include <algorithm>
#include <system_error>

#include "core/cancel.h"
#include "core/unicode_text.h"

namespace vorn {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

std::atomic<bool> export_cancel_requested{false};

namespace {

constexpr std::string_view kDefaultOn[] = {
    "mods",        "config",      "kubejs",       "scripts",       "datapacks",     "shaderpacks",
    "options.txt", "servers.dat", "global_packs", "resourcepacks", "defaultconfigs"};

struct ListedEntry {
  std::string name;
  bool is_dir = false;
  std::string key;  // the lower-cased name the order compares
};

// A real folder: the entry itself is a directory, not a link to one.
bool is_real_dir(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.symlink_status(ec).type() == fs::file_type::directory && !ec;
}

// Reads a folder's entries; none when it cannot be read. Names that are not UTF-8 are counted.
std::optional<std::vector<ListedEntry>> read_folder(const fs::path& folder,
                                                    std::uint32_t* unreadable) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<ListedEntry> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!core::is_valid_utf8(name)) {
      if (unreadable) ++*unreadable;
      continue;
    }
    ListedEntry e;
    e.is_dir = is_real_dir(*it);
    e.key = core::unicode_lower(name);
    e.name = std::move(name);
    out.push_back(std::move(e));
  }
  return out;
}

// Folders first, then by the lower-cased names byte by byte; equal keys keep the listing's order.
std::vector<ListedEntry> list_export_entries(const fs::path& folder) {
  auto listed = read_folder(folder, nullptr);
  if (!listed) return {};
  std::erase_if(*listed, [](const ListedEntry& e) { return e.name.ends_with(".part"); });
  std::stable_sort(listed->begin(), listed->end(), [](const ListedEntry& a, const ListedEntry& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return a.key < b.key;
  });
  return std::move(*listed);
}

}  // namespace

ordered_json to_json(const ExportTreeNode& node) {
  ordered_json children = ordered_json::array();
  for (const auto& child : node.children) children.push_back(to_json(child));
  ordered_json out;
  out["path"] = node.path;
  out["name"] = node.name;
  out["isDir"] = node.is_dir;
  out["size"] = node.size;
  out["defaultOn"] = node.default_on;
  out["children"] = std::move(children);
  return out;
}

bool export_default_on(std::string_view name) {
  return std::find(std::begin(kDefaultOn), std::end(kDefaultOn), name) != std::end(kDefaultOn);
}

std::vector<ExportTreeNode> build_export_tree(const fs::path& game_dir) {
  std::vector<ExportTreeNode> tree;
  for (const ListedEntry& entry : list_export_entries(game_dir)) {
    if (entry.name == ".vorn") continue;
    ExportTreeNode node;
    node.path = entry.name;
    node.name = entry.name;
    node.is_dir = entry.is_dir;
    node.default_on = export_default_on(entry.name);
    if (entry.is_dir) {
      for (const ListedEntry& inner : list_export_entries(game_dir / entry.name)) {
        ExportTreeNode child;
        child.path = entry.name + "/" + inner.name;
        child.name = inner.name;
        child.is_dir = inner.is_dir;
        child.size = export_tree_size(game_dir / entry.name / inner.name, 0);
        child.default_on = node.default_on;
        node.size += child.size;
        node.children.push_back(std::move(child));
      }
    } else {
      node.size = export_tree_size(game_dir / entry.name, 0);
    }
    tree.push_back(std::move(node));
  }
  return tree;
}

std::optional<std::vector<std::string>> safe_relative_components(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '/' && text[i] != '\\') continue;
    std::string_view part = text.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.find(':') != std::string_view::npos) return std::nullopt;
    parts.emplace_back(part);
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

std::optional<ExportEntryMeta> export_entry_metadata(const fs::path& path) {
  std::error_code ec;
  fs::file_status own = fs::symlink_status(path, ec);
  if (ec || !fs::exists(own)) return std::nullopt;
  if (fs::is_symlink(own)) {
    fs::file_status target = fs::status(path, ec);
    // A broken link, or a link to a folder, counts as nothing.
    if (ec || !fs::exists(target) || fs::is_directory(target)) return std::nullopt;
    own = target;
  } else if (fs::is_directory(own)) {
    return ExportEntryMeta{true, 0};
  }
  // A pipe or a device would hold the export forever once read.
  if (!fs::is_regular_file(own)) return std::nullopt;
  const std::uintmax_t size = fs::file_size(path, ec);
  return ExportEntryMeta{false, ec ? 0 : static_cast<std::uint64_t>(size)};
}

std::uint64_t export_tree_size(const fs::path& path, int depth) {
  auto meta = export_entry_metadata(path);
  if (!meta) return 0;
  if (!meta->is_dir) return meta->size;
  if (depth > kExportMaxDepth) return 0;
  auto names = list_folder_names(path);
  if (!names) return 0;
  std::uint64_t total = 0;
  for (const auto& name : names->names) total += export_tree_size(path / name, depth + 1);
  return total;
}

std::optional<FolderNames> list_folder_names(const fs::path& folder) {
  FolderNames out;
  auto listed = read_folder(folder, &out.unreadable);
  if (!listed) return std::nullopt;
  std::stable_sort(listed->begin(), listed->end(),
                   [](const ListedEntry& a, const ListedEntry& b) { return a.key < b.key; });
  out.names.reserve(listed->size());
  for (auto& e : *listed) out.names.push_back(std::move(e.name));
  return out;
}

Result<void> collect_export_files(ExportWalk& walk, const fs::path& path,
                                  const std::string& relative_path, int depth) {
  if (export_cancel_requested.load()) return core::cancelled();
  auto meta = export_entry_metadata(path);
  if (!meta) {
    // The entry is there but names nothing usable: a link to a folder or a broken link.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec)) && !ec) ++walk.skipped;
    return {};
  }
  if (meta->is_dir) {
    if (depth > kExportMaxDepth) {
      ++walk.skipped;
      return {};
    }
    auto names = list_folder_names(path);
    if (!names) {
      ++walk.skipped;
      return {};
    }
    // A name that is not UTF-8 cannot be named in a pack; it is left out, and said so.
    walk.skipped += names->unreadable;
    for (const auto& name : names->names)
      TRY(collect_export_files(walk, path / name, relative_path + "/" + name, depth + 1));
    return {};
  }
  // A link to a file stands for that file, which the writing then opens without following
  // anything: a link put in place of either later is left out.
  fs::path disk = path;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    disk = fs::canonical(path, ec);
    if (ec) {
      ++walk.skipped;
      return {};
    }
  }
  if (!walk.seen.insert(relative_path).second) return {};
  walk.files.push_back(
      ExportFile{relative_path, std::move(disk), meta->size, std::nullopt, std::nullopt});
  return {};
}

}  // namespace vorn
