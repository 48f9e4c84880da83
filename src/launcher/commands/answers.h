#pragma once
// Answer shapes shared by command bodies.
#include <vector>

#include "launcher/commands/dispatch.h"

namespace vorn::cmd {

// null for a body that answers nothing on success.
inline Result<ordered_json> null_answer(const Result<void>& done) {
  if (!done) return fail(done.error());
  return ordered_json();
}

// A JSON array of records, each through its to_json.
template <class E>
Result<ordered_json> list_answer(const Result<std::vector<E>>& entries) {
  if (!entries) return fail(entries.error());
  ordered_json out = ordered_json::array();
  for (const auto& e : *entries) out.push_back(to_json(e));
  return out;
}

}  // namespace vorn::cmd
