#pragma once
// Local and UTC time formatting with the fields the launcher writes.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::core {

using SystemTime = std::chrono::system_clock::time_point;

// strftime-style format with one extension: "%.3f" is the milliseconds with a leading dot
// (so "%Y-%m-%d %H:%M:%S%.3f" gives "2024-05-09 14:03:07.123").
std::string format_local(SystemTime t, std::string_view fmt);
std::string format_utc(SystemTime t, std::string_view fmt);

// RFC 3339 in UTC with a "Z", seconds precision ("2024-05-09T14:03:07Z").
std::string rfc3339_utc(SystemTime t);
// Parses "YYYY-MM-DDTHH:MM:SS" ("T", "t" or a space between) with optional fractions ("." or
// ",", any number of digits, nanoseconds kept) and a zone: "Z"/"z", "+HH:MM", "-HH:MM" or
// "+HHMM"; no zone reads as UTC. Calendar fields are checked (no 2023-02-29, no 24:00).
// false on failure, out untouched.
bool parse_rfc3339(std::string_view text, SystemTime& out);

std::int64_t unix_seconds(SystemTime t);
inline std::int64_t unix_now() {
  return unix_seconds(std::chrono::system_clock::now());
}

}  // namespace vorn::core
