/*
 * Turns the JSON record sent by the interface into tray menu items. read_tray_menu_spec checks and
 * parses it, clean_tray_spec drops unusable recent entries and shortens labels, and
 * build_tray_menu lays out the result; none of these calls another, so the caller chains them. The
 * last record is kept under a mutex, and current_tray_spec falls back to the built-in texts while
 * nothing has been remembered.
 */
#include "launcher/app/tray_menu.h"

#include <mutex>

#include "core/json.h"
#include "core/unicode_text.h"

namespace vorn {
namespace {

using nlohmann::json;

std::string invalid_type(const json& v, std::string_view expected) {
  return core::json_type_error(v, expected);
}

Result<std::string> read_text(const json& v) {
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  return v.get<std::string>();
}

// Fields of a record by name, from an object or, in key order, from an array.
Result<std::vector<const json*>> fields(const json& v, const std::vector<std::string_view>& names,
                                        std::size_t required, std::string_view record) {
  // One slot per name, in the order of names. A slot past the required ones may stay null and must
  // be tested before use. The pointers lead into v, so v has to outlive them.
  std::vector<const json*> out(names.size(), nullptr);
  if (v.is_array()) {
    // For TrayMenuSpec (3 required of 4 names) arrays of 3 or 4 values pass, while 2 or 5 are
    // refused.
    if (v.size() < required || v.size() > names.size())
      return fail("invalid length " + std::to_string(v.size()) + ", expected struct " +
                  std::string(record) + " with " + std::to_string(names.size()) + " elements");
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = &v[i];
    return out;
  }
  if (!v.is_object()) return fail(invalid_type(v, "struct " + std::string(record)));
  for (std::size_t i = 0; i < names.size(); ++i) {
    out[i] = core::json_member(v, names[i]);
    // Only the listed names are looked up, so unknown keys in the object are ignored.
    if (!out[i] && i < required) return fail("missing field `" + std::string(names[i]) + "`");
  }
  return out;
}

Result<TrayRecent> read_recent(const json& v) {
  auto f = TRY(fields(v, {"rowId", "label"}, 2, "TrayRecent"));
  return TrayRecent{TRY(read_text(*f[0])), TRY(read_text(*f[1]))};
}

bool blank(std::string_view text) {
  return core::trim_unicode(text).empty();
}

// Guards g_spec, which is copied in and out under the lock, so no reference to it escapes.
std::mutex g_spec_mutex;
std::optional<TrayMenuSpec> g_spec;

}  // namespace

TrayMenuSpec default_tray_spec() {
  return {"Открыть DE Radarede", "Играть", "Выход", {}};
}

Result<TrayMenuSpec> read_tray_menu_spec(const json& value) {
  auto f = TRY(fields(value, {"open", "play", "quit", "recent"}, 3, "TrayMenuSpec"));
  TrayMenuSpec spec{TRY(read_text(*f[0])), TRY(read_text(*f[1])), TRY(read_text(*f[2])), {}};
  // A missing or null list leaves recent empty, but one malformed entry fails the whole record.
  if (f[3] && !f[3]->is_null()) {
    if (!f[3]->is_array()) return fail(invalid_type(*f[3], "a sequence"));
    for (const auto& entry : *f[3]) spec.recent.push_back(TRY(read_recent(entry)));
  }
  return spec;
}

std::string tray_label(std::string_view label) {
  const std::string text = core::utf8_lossy(label);
  const std::string_view t = core::trim_unicode(text);
  // Exactly 48 characters stay whole; 49 are cut to 47 plus the ellipsis, so the result never
  // exceeds 48.
  if (core::utf8_char_count(t) <= kTrayLabelMax) return std::string(t);
  // The text starts trimmed, so trimming the cut only takes white space off its end.
  return std::string(core::trim_unicode(core::utf8_prefix_chars(t, kTrayLabelMax - 1))) + "…";
}

TrayMenuSpec clean_tray_spec(TrayMenuSpec spec) {
  // A blank item could be neither read nor told apart, and one without a row id opens nothing;
  // they go before the cut, so they do not take the places of real entries.
  std::erase_if(spec.recent, [](const TrayRecent& r) { return blank(r.row_id) || blank(r.label); });
  if (spec.recent.size() > kTrayRecentMax) spec.recent.resize(kTrayRecentMax);
  for (auto& r : spec.recent) r.label = tray_label(r.label);
  return spec;
}

std::vector<TrayMenuItem> build_tray_menu(const TrayMenuSpec& spec) {
  std::vector<TrayMenuItem> items;
  items.push_back({"tray-open", spec.open, {}});
  // An item with no fields set is the separator.
  items.push_back({});
  if (!spec.recent.empty()) {
    // The submenu itself has an empty id; its children carry the row, so row id "42" gives
    // "tray-play:42".
    TrayMenuItem play{"", spec.play, {}};
    for (const auto& r : spec.recent)
      play.children.push_back({"tray-play:" + r.row_id, r.label, {}});
    items.push_back(std::move(play));
    items.push_back({});
  }
  items.push_back({"tray-quit", spec.quit, {}});
  return items;
}

std::optional<TrayMenuSpec> remembered_tray_spec() {
  std::lock_guard lock(g_spec_mutex);
  return g_spec;
}

void remember_tray_spec(const TrayMenuSpec& spec) {
  std::lock_guard lock(g_spec_mutex);
  g_spec = spec;
}

TrayMenuSpec current_tray_spec() {
  auto spec = remembered_tray_spec();
  return spec ? *spec : default_tray_spec();
}

}  // namespace vorn
