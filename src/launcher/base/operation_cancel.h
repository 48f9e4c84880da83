#pragma once
// The shared cancel flag of installs and launches: `minecraft_operation_cancel` raises it,
// begin_operation (the start of an install, a launch, a modpack or an official update) clears
// it. Only those heads read it; they hand their stages a token for it in their job context.
#include <atomic>

#include "core/cancel.h"

namespace vorn {

extern std::atomic<bool> operation_cancel_requested;

inline core::CancelToken operation_cancel_token() {
  return {operation_cancel_requested};
}

}  // namespace vorn
