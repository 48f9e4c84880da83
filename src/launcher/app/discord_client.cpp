/*
 * Talks to Discord over its local IPC channel to set or clear an activity. connect opens the
 * channel and shakes hands, and after that each command sends one frame and blocks until its
 * answer, an error or the deadline. Both wait through reply, which answers pings itself and hands
 * back only JSON objects.
 */
#include "launcher/app/discord_client.h"

#include <unistd.h>

#include <atomic>

#include "core/json.h"

namespace vorn {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

enum Op : std::uint32_t { kHandshake = 0, kFrame = 1, kClose = 2, kPing = 3, kPong = 4 };

// Shared by all clients in the process, so no two commands carry the same nonce.
std::atomic<std::uint64_t> g_nonce{0};

// Clamped at zero, so a deadline that has passed never yields a negative timeout.
std::chrono::milliseconds left_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

}  // namespace

ordered_json discord_activity_to_json(const DiscordActivity& activity) {
  ordered_json j;
  j["details"] = activity.details;
  // An absent optional leaves its key out instead of sending null.
  if (activity.state) j["state"] = *activity.state;
  ordered_json assets;
  assets["large_image"] = activity.large_image;
  assets["large_text"] = activity.large_text;
  if (activity.small_image) assets["small_image"] = *activity.small_image;
  if (activity.small_text) assets["small_text"] = *activity.small_text;
  j["assets"] = std::move(assets);
  return j;
}

Result<DiscordClient> DiscordClient::connect(std::string_view application_id) {
  auto ipc = TRY(platform::discord_ipc_connect(kDiscordConnectTimeout));
  DiscordClient client(std::move(ipc));
  ordered_json hello;
  hello["v"] = 1;
  hello["client_id"] = application_id;
  TRY(client.ipc_.send({kHandshake, hello.dump()}, kDiscordSendTimeout));
  auto ready = TRY(client.reply(Clock::now() + kDiscordReceiveTimeout));
  if (core::json_string(ready, "evt") != "READY") return fail("Discord не ответил READY");
  return client;
}

// The deadline is a fixed point in time, so pings answered on the way do not extend the wait.
Result<nlohmann::json> DiscordClient::reply(Clock::time_point deadline) {
  while (true) {
    auto frame = TRY(ipc_.receive(left_until(deadline)));
    if (frame.op == kPing) {
      TRY(ipc_.send({kPong, frame.payload}, kDiscordSendTimeout));
      continue;
    }
    // Parsed before the close check because a close frame may carry its reason as JSON; if it does
    // not parse, the reason stays empty.
    auto body = core::parse_json(frame.payload);
    if (frame.op == kClose)
      return fail("Discord закрыл соединение: " +
                  (body ? core::json_string(*body, "message") : ""));
    if (frame.op != kFrame || !body || !body->is_object()) return fail("странный ответ Discord");
    return std::move(*body);
  }
}

Result<void> DiscordClient::command(const ordered_json& args) {
  const std::string nonce = std::to_string(++g_nonce);
  ordered_json message;
  message["cmd"] = "SET_ACTIVITY";
  message["args"] = args;
  message["nonce"] = nonce;
  TRY(ipc_.send({kFrame, message.dump()}, kDiscordSendTimeout));
  // One deadline covers all the skipped events; a fresh timeout per frame could let a steady
  // stream of them hold the caller forever.
  const auto deadline = Clock::now() + kDiscordReceiveTimeout;
  // Discord may push events of its own before it answers this command.
  while (true) {
    auto answer = TRY(reply(deadline));
    if (core::json_string(answer, "nonce") != nonce) continue;
    if (core::json_string(answer, "evt") == "ERROR")
      return fail("Discord отказал: " + answer.dump());
    return {};
  }
}

Result<void> DiscordClient::set_activity(const DiscordActivity& activity) {
  ordered_json args;
  args["pid"] = static_cast<std::int64_t>(::getpid());
  args["activity"] = discord_activity_to_json(activity);
  return command(args);
}

// Sends the same command as set_activity but without the "activity" key, which is what clears it.
Result<void> DiscordClient::clear_activity() {
  ordered_json args;
  args["pid"] = static_cast<std::int64_t>(::getpid());
  return command(args);
}

// Does nothing on a closed channel, so it can be called twice. The goodbye is best effort: its
// result is ignored and the channel is closed either way.
void DiscordClient::close() {
  if (!ipc_.is_open()) return;
  (void)ipc_.send({kClose, "{}"}, std::chrono::milliseconds(200));
  ipc_.close();
}

}  // namespace vorn
