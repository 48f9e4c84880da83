#pragma once
// Two launcher-wide switches in settings/transfer.json: whether new instances get the controls
// of the instance played most recently, and whether the import offer was dismissed.
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "core/file_lock.h"
#include "core/result.h"

namespace vorn {

struct TransferPrefs {
  bool copy_controls_to_new = false;
  bool import_offer_seen = false;
  bool operator==(const TransferPrefs&) const = default;
};

// Never fails: a missing, unreadable or malformed file (a key twice, a value that is not a
// boolean, anything after the object) reads as both switches off.
TransferPrefs load_transfer_prefs();
// The file's text: two-space indent, one key per line, no final line break.
std::string serialize_transfer_prefs(bool copy_controls_to_new, bool import_offer_seen);
// {"copyControlsToNew": .., "importOfferSeen": ..}
nlohmann::ordered_json transfer_prefs_to_json(const TransferPrefs& prefs);

// Held by the writers around their whole read-modify-write; readers do not take it.
core::RecordMutex& transfer_prefs_lock();

// The commands' changes: one switch set, the other kept as read; written through
// transfer.tmp.json moved over the file. Answer the new record or the write's error.
Result<TransferPrefs> transfer_set_copy_controls(bool enabled);
Result<TransferPrefs> import_offer_dismiss();

}  // namespace vorn
