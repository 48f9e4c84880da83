#include "launcher/app/tray_menu.h"

#include <mutex>

#include "core/json.h"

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
  std::vector<const json*> out(names.size(), nullptr);
  if (v.is_array()) {
    if (v.size() < required || v.size() > names.size())
      return fail("invalid length " + std::to_string(v.size()) + ", expected struct " +
                  std::string(record) + " with " + std::to_string(names.size()) + " elements");
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = &v[i];
    return out;
  }
  if (!v.is_object()) return fail(invalid_type(v, "struct " + std::string(record)));
  for (std::size_t i = 0; i < names.size(); ++i) {
    out[i] = core::json_member(v, names[i]);
    if (!out[i] && i < required) return fail("missing field `" + std::string(names[i]) + "`");
  }
  return out;
}

Result<TrayRecent> read_recent(const json& v) {
  auto f = TRY(fields(v, {"rowId", "label"}, 2, "TrayRecent"));
  return TrayRecent{TRY(read_text(*f[0])), TRY(read_text(*f[1]))};
}

// UTF-8 to scalar values; a broken sequence becomes U+FFFD so nothing is lost silently.
std::u32string decode(std::string_view s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = s[i];
    std::size_t n = 0;
    char32_t cp = c;
    if (c >= 0x80) {
      if ((c & 0xE0) == 0xC0)
        n = 1, cp = c & 0x1F;
      else if ((c & 0xF0) == 0xE0)
        n = 2, cp = c & 0x0F;
      else if ((c & 0xF8) == 0xF0)
        n = 3, cp = c & 0x07;
      else
        n = 99;
    }
    bool ok = n != 99 && i + n < s.size();
    for (std::size_t k = 1; ok && k <= n; ++k) {
      const unsigned char cc = s[i + k];
      ok = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += n + 1;
  }
  return out;
}

std::string encode(std::u32string_view s) {
  std::string out;
  for (char32_t cp : s) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// The Unicode White_Space property.
bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::u32string_view trim_end(std::u32string_view s) {
  while (!s.empty() && is_white(s.back())) s.remove_suffix(1);
  return s;
}

std::u32string_view trim(std::u32string_view s) {
  while (!s.empty() && is_white(s.front())) s.remove_prefix(1);
  return trim_end(s);
}

std::mutex g_spec_mutex;
std::optional<TrayMenuSpec> g_spec;

}  // namespace

TrayMenuSpec default_tray_spec() {
  return {"Открыть DE Radarede", "Играть", "Выход", {}};
}

Result<TrayMenuSpec> read_tray_menu_spec(const json& value) {
  auto f = TRY(fields(value, {"open", "play", "quit", "recent"}, 3, "TrayMenuSpec"));
  TrayMenuSpec spec{TRY(read_text(*f[0])), TRY(read_text(*f[1])), TRY(read_text(*f[2])), {}};
  if (f[3] && !f[3]->is_null()) {
    if (!f[3]->is_array()) return fail(invalid_type(*f[3], "a sequence"));
    for (const auto& entry : *f[3]) spec.recent.push_back(TRY(read_recent(entry)));
  }
  return spec;
}

std::string tray_label(std::string_view label) {
  const std::u32string text = decode(label);
  std::u32string_view t = trim(text);
  if (t.size() <= kTrayLabelMax) return encode(t);
  std::u32string cut(trim_end(t.substr(0, kTrayLabelMax - 1)));
  cut.push_back(U'\u2026');
  return encode(cut);
}

TrayMenuSpec clean_tray_spec(TrayMenuSpec spec) {
  // Entries stay as sent, blank ones too: the interface decides what the menu lists.
  if (spec.recent.size() > kTrayRecentMax) spec.recent.resize(kTrayRecentMax);
  for (auto& r : spec.recent) r.label = tray_label(r.label);
  return spec;
}

std::vector<TrayMenuItem> build_tray_menu(const TrayMenuSpec& spec) {
  std::vector<TrayMenuItem> items;
  items.push_back({"tray-open", spec.open, {}});
  items.push_back({});
  if (!spec.recent.empty()) {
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
