#pragma once
// The one entry from the interface to the back end: a call names a command and carries one
// JSON object of camelCase arguments; it is answered exactly once with a JSON value or an
// error text. Synchronous commands run inline, asynchronous ones as one detached task each.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app_handle.h"
#include "core/result.h"

namespace vorn::cmd {

using json = nlohmann::json;
// Answers keep the key order their builders chose.
using ordered_json = nlohmann::ordered_json;

// Success: the serialised JSON text; failure: the error text.
struct Answer {
  bool ok = false;
  std::string text;
};
using Responder = std::function<void(const Answer&)>;

// The one-shot reply channel of a call, safe from any thread.
class CommandReply {
 public:
  explicit CommandReply(Responder responder) : responder_(std::move(responder)) {}
  ~CommandReply();  // a call that was never answered gets an error answer
  CommandReply(const CommandReply&) = delete;
  CommandReply& operator=(const CommandReply&) = delete;
  // False when the call was answered already.
  bool send(const Answer& answer);

 private:
  std::mutex m_;
  Responder responder_;
};

using Bytes = std::vector<std::uint8_t>;
using Body = std::variant<json, Bytes>;

struct CommandCall {
  std::string name;
  Body body = json::object();
  std::shared_ptr<CommandReply> reply;
  std::chrono::steady_clock::time_point received = std::chrono::steady_clock::now();
};

void send_command_reply(CommandReply& reply, const Answer& answer);

enum class Mode { Sync, Async };

enum class ArgType {
  String,      // string
  OptString,   // string or null
  Bool,        // bool
  OptBool,     // bool or null
  U32,         // 0..4294967295
  StringList,  // array of strings
  Track,       // "release" or "snapshot"
  OptTrack,    // "release", "snapshot" or null
  Record,      // object, read by the record's own rules in the body (Args::record)
  Struct,      // a Record, or an array of its values in order (its reader takes both)
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

// Arguments already read and checked in table order, looked up by key.
class Args {
 public:
  Args(std::string_view command, std::vector<std::pair<std::string_view, json>> values)
      : command_(command), values_(std::move(values)) {}

  const std::string& str(std::string_view key) const;
  // The string trimmed of Unicode white space at both ends, as bodies use identifiers.
  std::string trimmed(std::string_view key) const;
  // The trimmed string, or `refusal` when nothing is left ("Не выбрана сборка").
  Result<std::string> chosen(std::string_view key, std::string_view refusal) const;
  // An optional string trimmed likewise; absent, null or blank reads as none.
  std::optional<std::string> opt_trimmed(std::string_view key) const;
  // An optional string trimmed likewise, but present even when blank (then empty): for answers
  // that tell a blank value from none.
  std::optional<std::string> present_trimmed(std::string_view key) const;
  std::optional<std::string> opt_str(std::string_view key) const;  // also OptTrack
  bool boolean(std::string_view key) const;
  std::optional<bool> opt_bool(std::string_view key) const;
  std::uint32_t u32(std::string_view key) const;
  std::vector<std::string> strings(std::string_view key) const;
  // Each item trimmed as `trimmed` trims (blank items stay, empty).
  std::vector<std::string> trimmed_strings(std::string_view key) const;
  // A record argument read by its own rules; a refusal reads as the argument error.
  template <class T>
  Result<T> record(std::string_view key,
                   const std::function<Result<T>(const json&)>& reader) const {
    auto r = reader(raw(key));
    if (!r) return fail(arg_error_text(key, r.error()));
    return r;
  }
  const json& raw(std::string_view key) const;
  std::string arg_error_text(std::string_view key, std::string_view inner) const;

 private:
  std::string_view command_;
  std::vector<std::pair<std::string_view, json>> values_;
};

// What a body may use besides its arguments.
struct Context {
  AppHandle& app;
  // When the call arrived: an async body may start a while later.
  std::chrono::steady_clock::time_point received{};
};

using Handler = std::function<Result<ordered_json>(const Args&, Context&)>;

// One row of the command table: the whole surface between interface and back end.
struct CommandSpec {
  std::string_view name;
  Mode mode;
  std::vector<ArgSpec> args;  // reading order
};

// All 131 commands, in the table's order, whether or not their bodies are built yet.
const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command_spec(std::string_view name);

// Attaches a body to a row of the table (names outside the table are a programming fault).
// Only commands with a body are dispatched; the others answer "Command <name> not found".
void register_command(std::string_view name, Handler handler);
bool command_registered(std::string_view name);

// Registers every command family's bodies (idempotent).
void register_all_commands();

// The dispatcher: false when the name is not a registered command (the call is then answered
// by the caller with not_found_text).
bool dispatch_command(AppHandle& app, CommandCall call);
std::string not_found_text(std::string_view name);

// Runs one call and blocks for its answer (tests and the harness).
Answer call_blocking(AppHandle& app, std::string_view name, Body body);

// The texts of argument failures.
std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view inner);

}  // namespace vorn::cmd
