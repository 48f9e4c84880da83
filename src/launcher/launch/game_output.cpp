/*
 * Two reader threads, one for stdout and one for stderr, run read_game_stream and share one
 * GameOutput. A line is repaired to valid UTF-8, written to the log, matched against the start-up
 * markers and then kept in the tail ring. The progress state and the reader count are guarded by
 * the GameOutput mutex, while the tail has a lock of its own. When a stream ends, its reader
 * raises the count that wait_readers waits for.
 */
#include "launcher/launch/game_output.h"

#include <algorithm>
#include <cctype>

#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/base/console_bus.h"
#include "launcher/base/launcher_log.h"
#include "platform/platform.h"

namespace vorn {

void OutputTail::push(bool from_stderr, std::string text) {
  if (text.size() > kLineBytes) {
    text.resize(core::utf8_prefix_bytes(text, kLineBytes).size());
    // resize alone keeps the old capacity, so a huge line would go on holding its memory in the
    // ring.
    text.shrink_to_fit();
  }
  std::lock_guard lock(m_);
  if (lines_.size() == kCapacity) lines_.pop_front();
  lines_.push_back({from_stderr, std::move(text)});
}

std::vector<OutputLine> OutputTail::lines() const {
  std::lock_guard lock(m_);
  return {lines_.begin(), lines_.end()};
}

std::size_t OutputTail::size() const {
  std::lock_guard lock(m_);
  return lines_.size();
}

namespace {

bool has(std::string_view line, std::string_view part) {
  return line.find(part) != std::string_view::npos;
}

bool has_nocase(std::string_view line, std::string_view part) {
  auto it = std::search(line.begin(), line.end(), part.begin(), part.end(), [](char a, char b) {
    return core::ascii_lower(a) == core::ascii_lower(b);
  });
  return it != line.end();
}

bool atlas_line(std::string_view line) {
  return has(line, "Created: ") && has(line, "-atlas");
}

}  // namespace

std::vector<StartupStep> StartupProgress::on_line(std::string_view line,
                                                  std::chrono::steady_clock::time_point now) {
  std::vector<StartupStep> out;
  if (over_) return out;
  auto add = [&](const char* key, nlohmann::json params = nlohmann::json::object()) {
    // A key already reported is dropped here, so the markers below may match again on later lines
    // without repeating a step.
    if (std::find(seen_.begin(), seen_.end(), key) != seen_.end()) return;
    seen_.emplace_back(key);
    out.push_back({key, std::move(params)});
  };
  if (!any_line_) {
    any_line_ = true;
    add("progress.game.start");
  }
  if (auto pos = line.find("Setting user: "); pos != std::string_view::npos) {
    // 14 is the length of "Setting user: "; the rest of the line, less trailing white space, is
    // the nick.
    std::string nick(line.substr(pos + 14));
    while (!nick.empty() && std::isspace(static_cast<unsigned char>(nick.back()))) nick.pop_back();
    add("progress.game.player", {{"nick", nick}});
  }
  if (has(line, "Environment: authHost=") || has(line, "Yggdrasil")) add("progress.game.network");
  if (has_nocase(line, "datafixer")) add("progress.game.world");
  if (has(line, "Backend library: LWJGL") || has(line, "LWJGL Version"))
    add("progress.game.graphics");
  if (has(line, "GL info:") || has(line, "OpenGL")) add("progress.game.render");
  if (has(line, "Reloading ResourceManager")) add("progress.game.resources");
  // An atlas line may have "font" in its name; it counts as textures, not as fonts.
  if (has_nocase(line, "font") && !atlas_line(line)) add("progress.game.fonts");
  if (has(line, "Starting up SoundSystem") || has(line, "OpenAL initialized"))
    add("progress.game.sound");
  if (has(line, "Sound engine started")) add("progress.game.soundOk");
  if (atlas_line(line)) add("progress.game.textures");
  if (has(line, "Downloading")) add("progress.game.download");
  // The clock is looked at only when a line arrives, so a silent game stays in start-up past 60 s.
  // An atlas line yields textures and window in the same call.
  if (atlas_line(line) || now - started_ >= std::chrono::seconds(60)) {
    add("progress.game.window");
    over_ = true;
  }
  return out;
}

std::string sanitize_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    // The high bits of the lead byte give the length: 0xD0 >> 5 is 6, so two bytes. A stray
    // continuation byte such as 0x82 gets 0 and is rejected.
    std::size_t len = c < 0x80           ? 1
                      : (c >> 5) == 0x6  ? 2
                      : (c >> 4) == 0xE  ? 3
                      : (c >> 3) == 0x1E ? 4
                                         : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k)
      ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && len > 1) {
      // Overlong forms and surrogates are not UTF-8 either.
      unsigned c1 = static_cast<unsigned char>(s[i + 1]);
      if ((len == 2 && c < 0xC2) || (len == 3 && c == 0xE0 && c1 < 0xA0) ||
          (len == 3 && c == 0xED && c1 >= 0xA0) || (len == 4 && c == 0xF0 && c1 < 0x90) ||
          (len == 4 && (c > 0xF4 || (c == 0xF4 && c1 >= 0x90))))
        ok = false;
    }
    if (!ok) {
      // Only one byte is skipped, so reading resumes at the next possible lead byte: E2 82 41
      // becomes two U+FFFD and then "A".
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(s, i, len);
    i += len;
  }
  return out;
}

void GameOutput::finish_progress(AppHandle& app) {
  {
    // A reader and the exit watcher can both get here; the flag lets the first one through and
    // also stops further lines from reaching the progress.
    std::lock_guard lock(m);
    if (progress_cleared) return;
    progress_cleared = true;
  }
  console_bus_clear(app);
}

bool GameOutput::wait_readers(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m);
  return cv.wait_for(lock, timeout, [&] { return readers_done >= 2; });
}

void read_game_stream(AppHandle& app, std::shared_ptr<platform::Process> process,
                      std::shared_ptr<GameOutput> output, bool from_stderr) {
  const std::string prefix = "[MC " + output->log_name + (from_stderr ? " stderr] " : " stdout] ");
  while (auto raw = process->read_line(from_stderr)) {
    std::string line = std::move(*raw);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = sanitize_utf8(line);
    launcher_log_write(prefix + line);
    std::vector<StartupStep> steps;
    bool over = false;
    {
      std::lock_guard lock(output->m);
      if (!output->progress_cleared) {
        steps = output->progress.on_line(line);
        over = output->progress.over();
      }
    }
    // Events go out with no lock held.
    for (const auto& step : steps)
      console_bus_emit_progress(app, "game", 0, 1, progress_params(step.key, step.params),
                                ProgressVariant::Indeterminate);
    // finish_progress locks the same non-recursive mutex, so it has to be called after the block
    // above has released it.
    if (over) output->finish_progress(app);
    output->tail.push(from_stderr, std::move(line));
  }
  {
    std::lock_guard lock(output->m);
    ++output->readers_done;
  }
  output->cv.notify_all();
}

}  // namespace vorn
