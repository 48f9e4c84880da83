/*
 * Keeps the two switches as one small JSON record. Each setter goes through a single
 * read-modify-write helper that holds the record lock from before the load until the atomic write
 * is done, so two writers cannot lose each other's switch. Loading takes no lock and ends with
 * both switches off on any failure.
 */
#include "launcher/instances/transfer_prefs.h"

#include <functional>

#include "core/json.h"
#include "launcher/base/storage.h"

namespace vorn {
namespace {

constexpr const char* kFileName = "transfer.json";

std::optional<TransferPrefs> parse_transfer_prefs(std::string_view text) {
  auto doc = core::parse_json_strict(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  TransferPrefs prefs;
  for (const auto& [key, value] : doc->items()) {
    bool* field = key == "copyControlsToNew" ? &prefs.copy_controls_to_new
                  : key == "importOfferSeen" ? &prefs.import_offer_seen
                                             : nullptr;
    // An unknown key is skipped whatever its value, and the next change drops it from the file,
    // since only the two switches are written back.
    if (!field) continue;
    // One value of the wrong type rejects the whole record, so a valid switch beside it reads as
    // off too.
    if (!value.is_boolean()) return std::nullopt;
    *field = value.get<bool>();
  }
  return prefs;
}

Result<TransferPrefs> change_transfer_prefs(const std::function<void(TransferPrefs&)>& change) {
  std::lock_guard lock(transfer_prefs_lock());
  // A failure here ends the change before anything is read or written.
  TRY(transfer_prefs_lock().across());
  TransferPrefs prefs = load_transfer_prefs();
  change(prefs);
  const fs::path dir = TRY(settings_dir());
  TRY(core::write_file_atomic(dir / kFileName, serialize_transfer_prefs(prefs.copy_controls_to_new,
                                                                        prefs.import_offer_seen)));
  return prefs;
}

}  // namespace

core::RecordMutex& transfer_prefs_lock() {
  // Allocated once and never deleted, so code that still runs during exit can take the lock.
  static auto* m = new core::RecordMutex([]() -> std::optional<fs::path> {
    auto dir = settings_dir();
    if (!dir) return std::nullopt;
    return *dir / kFileName;
  });
  return *m;
}

TransferPrefs load_transfer_prefs() {
  auto dir = settings_dir();
  if (!dir) return {};
  auto text = core::read_file(*dir / kFileName);
  if (!text) return {};
  return parse_transfer_prefs(*text).value_or(TransferPrefs{});
}

std::string serialize_transfer_prefs(bool copy_controls_to_new, bool import_offer_seen) {
  auto word = [](bool b) { return b ? "true" : "false"; };
  return std::string("{\n  \"copyControlsToNew\": ") + word(copy_controls_to_new) +
         ",\n  \"importOfferSeen\": " + word(import_offer_seen) + "\n}";
}

nlohmann::ordered_json transfer_prefs_to_json(const TransferPrefs& prefs) {
  nlohmann::ordered_json j;
  j["copyControlsToNew"] = prefs.copy_controls_to_new;
  j["importOfferSeen"] = prefs.import_offer_seen;
  return j;
}

Result<TransferPrefs> transfer_set_copy_controls(bool enabled) {
  return change_transfer_prefs([&](TransferPrefs& p) { p.copy_controls_to_new = enabled; });
}

Result<TransferPrefs> import_offer_dismiss() {
  return change_transfer_prefs([](TransferPrefs& p) { p.import_offer_seen = true; });
}

}  // namespace vorn
