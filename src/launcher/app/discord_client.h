#pragma once
// The rich-presence client of the local Discord application: connect with the handshake, set
// or clear the activity shown for this process, close. Every exchange is bounded by time-outs,
// so a Discord that accepts and then stays silent costs a few seconds at most.
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/platform.h"

namespace vorn {

// What Discord shows; images are the keys of the art assets of the maker's application.
struct DiscordActivity {
  std::string details;
  std::optional<std::string> state;  // absent: no state line at all
  std::string large_image;
  std::string large_text;
  std::optional<std::string> small_image;
  std::optional<std::string> small_text;
};
// {"details", "state"?, "assets": {"large_image", "large_text", "small_image"?, "small_text"?}}
nlohmann::ordered_json discord_activity_to_json(const DiscordActivity& activity);

inline constexpr std::chrono::milliseconds kDiscordConnectTimeout{1000};
inline constexpr std::chrono::milliseconds kDiscordSendTimeout{2000};
inline constexpr std::chrono::milliseconds kDiscordReceiveTimeout{2000};

class DiscordClient {
 public:
  // Opens the first socket that accepts and completes the handshake (Discord answers READY).
  static Result<DiscordClient> connect(std::string_view application_id);

  // The activity of this process (the launcher's process id goes with it).
  Result<void> set_activity(const DiscordActivity& activity);
  Result<void> clear_activity();
  // Says goodbye (best effort) and closes the socket.
  void close();

 private:
  explicit DiscordClient(platform::DiscordIpc ipc) : ipc_(std::move(ipc)) {}
  Result<void> command(const nlohmann::ordered_json& args);
  // The next frame that is not a ping (pings are answered on the way).
  Result<nlohmann::json> reply(std::chrono::steady_clock::time_point deadline);

  platform::DiscordIpc ipc_;
};

}  // namespace vorn
