/*
 * Turns time points into text and RFC 3339 text into time points. Both formatters go through
 * format_with, which splits the time into whole seconds and milliseconds, leaves the seconds to
 * strftime and puts the milliseconds in itself. The parser reads fixed positions up to the
 * seconds, then moves an index over the optional fraction and zone, and accepts the text only if
 * that index ends exactly at its end.
 */
#include "core/timefmt.h"

#include <cstdio>
#include <ctime>

namespace vorn::core {

namespace {

using namespace std::chrono;

// strftime cannot tell an empty result from a short buffer, so a marker byte is appended.
std::string strftime_piece(const std::tm& tm, const std::string& piece) {
  if (piece.empty()) return {};
  std::string fmt = piece + "\x01";
  std::string buf(fmt.size() * 4 + 64, '\0');
  for (;;) {
    std::size_t n = std::strftime(buf.data(), buf.size(), fmt.c_str(), &tm);
    // The marker counts towards n, so 0 means the buffer was too short; n - 1 drops the marker
    // again. The buffer doubles until its size has passed 65536, then the piece is given up as
    // empty.
    if (n > 0) {
      buf.resize(n - 1);
      return buf;
    }
    if (buf.size() > 65536) return {};
    buf.resize(buf.size() * 2);
  }
}

std::string format_with(SystemTime t, std::string_view fmt, bool local) {
  // Rounding down keeps the milliseconds within 0 to 999 before 1970 too: -0.25 s becomes second
  // -1 plus 750 ms.
  auto secs = floor<seconds>(t);
  auto millis = duration_cast<milliseconds>(t - secs).count();
  std::time_t tt = static_cast<std::time_t>(secs.time_since_epoch().count());
  std::tm tm{};
  if (local) {
    // Picks up a changed TZ; cheap when nothing changed.
    tzset();
    localtime_r(&tt, &tm);
  } else {
    gmtime_r(&tt, &tm);
  }
  std::string out;
  std::string piece;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c == '%' && i + 1 < fmt.size()) {
      if (fmt.substr(i, 4) == "%.3f") {
        // The text gathered so far is formatted first, so that the milliseconds land in their
        // place in the output.
        out += strftime_piece(tm, piece);
        piece.clear();
        char ms[8];
        std::snprintf(ms, sizeof ms, ".%03d", static_cast<int>(millis));
        out += ms;
        i += 3;
        continue;
      }
      // Keep "%%" and every other directive whole, so "%%.3f" stays literal.
      piece += c;
      piece += fmt[++i];
      continue;
    }
    piece += c;
  }
  out += strftime_piece(tm, piece);
  return out;
}

// Reads exactly count decimal digits at pos. A string that is too short or any other character
// gives false and leaves out alone.
bool digits(std::string_view s, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

std::string format_local(SystemTime t, std::string_view fmt) {
  return format_with(t, fmt, true);
}
std::string format_utc(SystemTime t, std::string_view fmt) {
  return format_with(t, fmt, false);
}

std::string rfc3339_utc(SystemTime t) {
  return format_utc(t, "%Y-%m-%dT%H:%M:%SZ");
}

bool parse_rfc3339(std::string_view s, SystemTime& out) {
  int y, mo, d, h, mi, sec;
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d))
    return false;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return false;
  if (!digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' ||
      !digits(s, 17, 2, sec))
    return false;
  auto ymd = year{y} / month{static_cast<unsigned>(mo)} / day{static_cast<unsigned>(d)};
  // Second 60 passes as a leap second and rolls over in the sum below: 23:59:60 becomes 00:00:00
  // of the next day.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return false;

  std::size_t i = 19;
  nanoseconds frac{0};
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    ++i;
    std::size_t start = i;
    std::int64_t ns = 0;
    int kept = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits past the ninth are read over without rounding; shorter fractions are padded below,
      // so ".5" becomes 500000000 ns.
      if (kept < 9) {
        ns = ns * 10 + (s[i] - '0');
        ++kept;
      }
      ++i;
    }
    if (i == start) return false;
    for (; kept < 9; ++kept) ns *= 10;
    frac = nanoseconds{ns};
  }

  // No zone at all is read as UTC; documents that omit it mean UTC in practice.
  minutes offset{0};
  if (i < s.size()) {
    char z = s[i];
    if (z == 'Z' || z == 'z') {
      ++i;
    } else if (z == '+' || z == '-') {
      int oh, om;
      if (!digits(s, i + 1, 2, oh)) return false;
      std::size_t next = i + 3;
      if (next < s.size() && s[next] == ':') ++next;
      if (!digits(s, next, 2, om)) return false;
      if (oh > 23 || om > 59) return false;
      offset = hours{oh} + minutes{om};
      if (z == '-') offset = -offset;
      i = next + 2;
    } else {
      return false;
    }
  }
  if (i != s.size()) return false;

  // Local time minus its offset is UTC: 14:00 at +02:00 gives 12:00.
  auto tp = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} - offset;
  out = time_point_cast<SystemTime::duration>(tp) + duration_cast<SystemTime::duration>(frac);
  return true;
}

// Rounds down, so half a second before 1970 gives -1 and not 0.
std::int64_t unix_seconds(SystemTime t) {
  return floor<seconds>(t).time_since_epoch().count();
}

}  // namespace vorn::core
