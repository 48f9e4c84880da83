/*
 * Keeps a library of saved skins on disk, one PNG per skin plus a JSON index that lists them. The
 * functions that change the library go through update_skins_index, which loads the index, lets a
 * callback edit the copy in memory and saves the result, all under one lock. Incoming pictures
 * pass decode_skin_png before they are written, and ids pass local_skin_path before they become
 * file names. Adding and updating write the PNG first and the index second, while removing goes
 * the other way, so the index does not list a picture that is yet to be written or already
 * deleted.
 */
#include "launcher/accounts/skins.h"

#include <algorithm>
#include <chrono>

#include "core/base64.h"
#include "core/hash.h"
#include "core/json.h"
#include "core/text.h"
#include "core/timefmt.h"
#include "core/unicode_text.h"
#include "launcher/base/storage.h"
#include "platform/platform.h"

namespace vorn {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::size_t kMaxNameChars = 40;

// Allocated once and never freed, so the mutex stays usable while static objects are destroyed at
// exit. It is not recursive: code that already holds it must not call update_skins_index or
// skins_state.
std::mutex& index_lock() {
  static auto* m = new std::mutex();
  return *m;
}

Result<fs::path> ensure_dir(Result<fs::path> dir) {
  if (!dir) return dir;
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return fail(io_error_text(ec));
  return dir;
}

// Ids become file names, so slashes, dots, non-ASCII bytes and the empty id are refused. The
// explicit ranges keep the answer independent of the locale, unlike isalnum.
bool plain_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Reads a record in either of two shapes, an object or an array in the order id, name, variant,
// created. Created may be absent and then stays 0, but a value that is not an unsigned integer
// rejects the record. So ["a1","Sky","slim"] reads with created 0, while the same array with -5 at
// the end gives nothing.
std::optional<SavedSkinMeta> read_meta(const json& v) {
  SavedSkinMeta m;
  auto text = [](const json& x, std::string& out) {
    if (!x.is_string()) return false;
    out = x.get<std::string>();
    return true;
  };
  auto created = [](const json& x, std::uint64_t& out) {
    if (!x.is_number_unsigned()) return false;
    out = x.get<std::uint64_t>();
    return true;
  };
  if (v.is_object()) {
    auto id = v.find("id"), name = v.find("name"), variant = v.find("variant");
    if (id == v.end() || name == v.end() || variant == v.end()) return std::nullopt;
    if (!text(*id, m.id) || !text(*name, m.name) || !text(*variant, m.variant)) return std::nullopt;
    if (auto c = v.find("created"); c != v.end() && !created(*c, m.created)) return std::nullopt;
    return m;
  }
  if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
    if (!text(v[0], m.id) || !text(v[1], m.name) || !text(v[2], m.variant)) return std::nullopt;
    if (v.size() == 4 && !created(v[3], m.created)) return std::nullopt;
    return m;
  }
  return std::nullopt;
}

std::optional<fs::path> index_path() {
  auto dir = skins_dir();
  if (!dir) return std::nullopt;
  return *dir / "skins.json";
}

std::uint64_t unix_seconds_now() {
  return static_cast<std::uint64_t>(core::unix_now());
}

// Trimmed, the first 40 characters.
std::string clean_name(std::string_view name) {
  return std::string(core::utf8_prefix_chars(core::trim_unicode(name), kMaxNameChars));
}

}  // namespace

Result<fs::path> skins_dir() {
  auto base = TRY(launcher_dir());
  return ensure_dir(base / "skins");
}

Result<fs::path> skins_cache_dir() {
  auto base = TRY(skins_dir());
  return ensure_dir(base / "cache");
}

Result<fs::path> local_skin_path(std::string_view id) {
  if (!plain_id(id)) return fail("Неверный скин");
  auto dir = TRY(skins_dir());
  return dir / (std::string(id) + ".png");
}

// Accepts an object with named parts or an array with the same parts at positions 0, 1 and 2. A
// part that is missing or of the wrong type leaves its field empty, so there is no failure result;
// a null localSelected reads as no selection.
SkinsIndex skins_index_from_json(const json& doc) {
  SkinsIndex index;
  const json* skins = nullptr;
  const json* applied = nullptr;
  const json* selected = nullptr;
  if (doc.is_object()) {
    if (auto it = doc.find("skins"); it != doc.end()) skins = &*it;
    if (auto it = doc.find("applied"); it != doc.end()) applied = &*it;
    if (auto it = doc.find("localSelected"); it != doc.end()) selected = &*it;
  } else if (doc.is_array()) {
    if (doc.size() > 0) skins = &doc[0];
    if (doc.size() > 1) applied = &doc[1];
    if (doc.size() > 2) selected = &doc[2];
  }
  // One entry that does not read costs only itself; the rest of the library stays.
  if (skins && skins->is_array())
    for (const auto& item : *skins)
      if (auto meta = read_meta(item)) index.skins.push_back(std::move(*meta));
  if (applied && applied->is_object())
    for (const auto& [key, value] : applied->items())
      if (value.is_string()) index.applied[key] = value.get<std::string>();
  if (selected && selected->is_string()) index.local_selected = selected->get<std::string>();
  return index;
}

ordered_json skins_index_to_json(const SkinsIndex& index) {
  ordered_json doc;
  // Starting from explicit array and object values makes an empty library come out as [] and {}; a
  // default-constructed value would be written as null.
  ordered_json skins = ordered_json::array();
  for (const auto& s : index.skins) {
    ordered_json m;
    m["id"] = s.id;
    m["name"] = s.name;
    m["variant"] = s.variant;
    m["created"] = s.created;
    skins.push_back(std::move(m));
  }
  doc["skins"] = std::move(skins);
  ordered_json applied = ordered_json::object();
  for (const auto& [k, v] : index.applied) applied[k] = v;
  doc["applied"] = std::move(applied);
  doc["localSelected"] = core::nullable_json(index.local_selected);
  return doc;
}

SkinsIndex load_skins_index() {
  auto path = index_path();
  if (!path) return {};
  auto text = core::read_file(*path);
  if (!text) return {};
  auto doc = core::parse_json_strict(*text);
  if (!doc) return {};
  return skins_index_from_json(*doc);
}

Result<void> save_skins_index(const SkinsIndex& index) {
  auto dir = TRY(skins_dir());
  // A temporary name of its own per write: two writers never share one half-written file.
  return core::save_json_atomic(dir / "skins.json", skins_index_to_json(index));
}

Result<void> update_skins_index(const std::function<Result<void>(SkinsIndex&)>& change) {
  std::lock_guard lock(index_lock());
  auto dir = TRY(skins_dir());
  const fs::path path = dir / "skins.json";
  SkinsIndex index;
  if (auto text = core::read_file(path)) {
    if (auto doc = core::parse_json_strict(*text)) {
      index = skins_index_from_json(*doc);
    } else {
      const std::string stamp = core::format_utc(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S");
      std::error_code ec;
      fs::rename(path, dir / ("skins.unreadable-" + stamp + ".json"), ec);
    }
  }
  // An error from the callback returns here, before the save, so edits already made to the
  // in-memory index are dropped.
  TRY(change(index));
  return save_skins_index(index);
}

Result<std::string> decode_skin_png(std::string_view text) {
  if (auto at = text.find("base64,"); at != std::string_view::npos) text = text.substr(at + 7);
  text = core::trim_unicode(text);
  constexpr std::string_view kNotPng = "Файл не похож на картинку PNG";
  // Longer text cannot decode to an allowed size; it is refused before any work.
  if (text.size() > (kMaxSkinPngBytes / 3 + 1) * 4) return fail("Файл скина слишком большой");
  auto bytes = core::base64_decode_strict(text);
  if (!bytes) return fail(std::string(kNotPng));
  // The check on the text length is not exact: its limit is 87382 groups of 4, or 349528
  // characters, which can decode to 262146 bytes, 2 over the allowed 262144.
  if (bytes->size() > kMaxSkinPngBytes) return fail("Файл скина слишком большой");
  // 24 bytes hold the signature (8), the chunk length (4), the type IHDR (4), the width (4) and
  // the height (4). The size is tested first because substr(12, 4) and the reads at 16 and 20 rely
  // on it.
  if (bytes->size() < 24 || !std::string_view(*bytes).starts_with(kPngSignature) ||
      bytes->substr(12, 4) != "IHDR")
    return fail(std::string(kNotPng));
  // PNG stores numbers with the high byte first: 00 00 00 40 gives 64. Without the unsigned char
  // cast, a byte of 0x80 or more could be sign-extended and spoil the higher bits.
  auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>((*bytes)[at + i]);
    return v;
  };
  const std::uint32_t w = be32(16), h = be32(20);
  if (w != 64 || (h != 64 && h != 32))
    return fail("Скин должен быть 64×64 или 64×32, а этот " + std::to_string(w) + "×" +
                std::to_string(h));
  return std::move(*bytes);
}

// Case does not matter, so "SLIM" gives slim; other text, the empty string included, falls back to
// classic.
std::string normalize_skin_variant(std::string_view variant) {
  return core::ascii_lower(variant) == "slim" && variant.size() == 4 ? "slim" : "classic";
}

// The time is mixed in so that the same picture saved at two moments gets two ids. Shifting byte
// by byte fixes the order on every machine: 0x0102 appends 02 01 and six zero bytes. The hex
// result satisfies plain_id, so it can name a file.
std::string new_skin_id(std::string_view png, std::int64_t unix_nanos) {
  std::string data(png);
  for (int i = 0; i < 8; ++i)
    data.push_back(static_cast<char>((static_cast<std::uint64_t>(unix_nanos) >> (8 * i)) & 0xff));
  return core::sha1_hex(data).substr(0, 16);
}

std::string new_skin_id(std::string_view png) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return new_skin_id(png, static_cast<std::int64_t>(ns));
}

Result<SavedSkinMeta> save_local_skin(std::string_view name, std::string_view variant,
                                      std::string_view png) {
  SavedSkinMeta meta;
  meta.id = new_skin_id(png);
  meta.name = clean_name(name);
  meta.variant = normalize_skin_variant(variant);
  meta.created = unix_seconds_now();
  const fs::path path = TRY(local_skin_path(meta.id));
  TRY(core::write_file_atomic(path, png));
  return meta;
}

std::string png_data_url(std::string_view png) {
  return "data:image/png;base64," + core::base64_encode(png);
}

// The id may come from the index file, so it is checked again through local_skin_path. A refused
// id and an unreadable picture both give nothing.
std::optional<LocalSkinView> load_local_skin(const SavedSkinMeta& meta) {
  auto path = local_skin_path(meta.id);
  if (!path) return std::nullopt;
  auto bytes = core::read_file(*path);
  if (!bytes) return std::nullopt;
  return LocalSkinView{meta.id, meta.name, meta.variant, png_data_url(*bytes)};
}

ordered_json local_skin_view_json(const LocalSkinView& view) {
  ordered_json j;
  j["id"] = view.id;
  j["name"] = view.name;
  j["variant"] = view.variant;
  j["dataUrl"] = view.data_url;
  return j;
}

// Holds the lock just for loading the index; the picture reads then work from the copy. A skin
// whose picture cannot be read is left out of the answer but keeps its record.
ordered_json skins_state() {
  SkinsIndex index;
  {
    std::lock_guard lock(index_lock());
    index = load_skins_index();
  }
  ordered_json saved = ordered_json::array();
  for (const auto& meta : index.skins)
    if (auto view = load_local_skin(meta)) saved.push_back(local_skin_view_json(*view));
  ordered_json out;
  out["saved"] = std::move(saved);
  out["localSelected"] = core::nullable_json(index.local_selected);
  return out;
}

Result<LocalSkinView> skins_add(std::string_view png_base64, std::string_view name,
                                std::string_view variant) {
  // Decoded before the lock is taken, so a bad picture changes nothing on disk.
  const std::string png = TRY(decode_skin_png(png_base64));
  SavedSkinMeta meta;
  if (auto updated = update_skins_index([&](SkinsIndex& index) -> Result<void> {
        meta = TRY(save_local_skin(name, variant, png));
        index.skins.insert(index.skins.begin(), meta);
        return {};
      });
      !updated)
    return fail(updated.error());
  auto view = load_local_skin(meta);
  if (!view) return fail("Скин не сохранился");
  return *view;
}

Result<LocalSkinView> skins_update(std::string_view id, std::string_view variant,
                                   const std::optional<std::string>& name,
                                   const std::optional<std::string>& png_base64) {
  SavedSkinMeta changed;
  if (auto updated = update_skins_index([&](SkinsIndex& index) -> Result<void> {
        auto it =
            std::ranges::find_if(index.skins, [&](const SavedSkinMeta& m) { return m.id == id; });
        if (it == index.skins.end()) return fail("Скин не найден");
        // An empty string counts as no new picture. A new one keeps the id and overwrites the old
        // file.
        if (png_base64 && !png_base64->empty()) {
          const std::string png = TRY(decode_skin_png(*png_base64));
          const fs::path path = TRY(local_skin_path(id));
          TRY(core::write_file_atomic(path, png));
          // The uploaded texture no longer shows this picture.
          index.applied.erase("saved:" + std::string(id));
        }
        it->variant = normalize_skin_variant(variant);
        if (name) {
          std::string cleaned = clean_name(*name);
          if (!cleaned.empty()) it->name = std::move(cleaned);
        }
        // The iterator points into an index that is gone once update_skins_index returns, so the
        // record is copied out.
        changed = *it;
        return {};
      });
      !updated)
    return fail(updated.error());
  auto view = load_local_skin(changed);
  if (!view) return fail("Скин не сохранился");
  return *view;
}

Result<void> skins_remove(std::string_view id) {
  if (auto updated = update_skins_index([&](SkinsIndex& index) -> Result<void> {
        // An unknown id erases nothing and is not an error here; the index is saved again all the
        // same.
        std::erase_if(index.skins, [&](const SavedSkinMeta& m) { return m.id == id; });
        const std::string key = "saved:" + std::string(id);
        index.applied.erase(key);
        if (index.local_selected == key) index.local_selected.reset();
        return {};
      });
      !updated)
    return fail(updated.error());
  const fs::path path = TRY(local_skin_path(id));
  std::error_code ec;
  // The error code is dropped: with the record already gone, a file that stays behind is no longer
  // listed.
  fs::remove(path, ec);
  return {};
}

// An absent key clears the selection; a given key is stored as it is.
Result<void> skins_select_local(const std::optional<std::string>& key) {
  return update_skins_index([&](SkinsIndex& index) -> Result<void> {
    index.local_selected = key;
    return {};
  });
}

Result<void> skins_open_folder() {
  const fs::path dir = TRY(skins_dir());
  return platform::open_path(dir);
}

}  // namespace vorn
