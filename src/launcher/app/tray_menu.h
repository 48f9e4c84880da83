#pragma once
// The tray menu as the interface words it: the record it sends, the cleaning of that record,
// the menu items built from it, and the last record sent, kept for the run.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/result.h"

namespace vorn {

struct TrayRecent {
  std::string row_id;
  std::string label;
};

struct TrayMenuSpec {
  std::string open;
  std::string play;
  std::string quit;
  std::vector<TrayRecent> recent;
};

inline constexpr const char* kTrayIconId = "qv-tray";
inline constexpr std::size_t kTrayRecentMax = 6;
inline constexpr std::size_t kTrayLabelMax = 48;

// The built-in Russian menu, used until the interface has sent its own.
TrayMenuSpec default_tray_spec();

// Reads the record (an object, or an array of its values in key order); the error names the key.
Result<TrayMenuSpec> read_tray_menu_spec(const nlohmann::json& value);

// Drops the entries whose row id or label is blank (only white space), keeps the first six of
// the rest, trims labels and shortens long ones with "…". Row ids stay exactly as sent.
TrayMenuSpec clean_tray_spec(TrayMenuSpec spec);

// The label trimmed and cut to 48 characters (Unicode scalar values).
std::string tray_label(std::string_view label);

// The menu layout: open, separator, [play submenu, separator,] quit.
std::vector<TrayMenuItem> build_tray_menu(const TrayMenuSpec& spec);

// The menu record the interface sent last in this run (empty until then).
std::optional<TrayMenuSpec> remembered_tray_spec();
void remember_tray_spec(const TrayMenuSpec& spec);
// The remembered record, or the default one.
TrayMenuSpec current_tray_spec();

}  // namespace vorn
