/*
 * Carries a named call from the interface to its handler and sends the answer back.
 * dispatch_command finds the command's row and its registered handler, then lets run_call work
 * either on the caller's thread or in a spawned task. run_call checks the arguments against the
 * row, runs the handler and turns its result, error or exception into one Answer for the
 * CommandReply. Handlers must be registered before their name is dispatched; they sit in one map
 * behind a mutex. The Args getters rely on the type checks made beforehand and convert without
 * repeating them.
 */
#include "launcher/commands/dispatch.h"

#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "core/fault.h"
#include "core/json.h"
#include "core/runtime.h"
#include "core/unicode_text.h"

namespace vorn::cmd {
namespace {

// The mutex guards the map. The keys are views of the names in the command table, not of the text
// passed at registration.
struct Registry {
  std::mutex m;
  std::unordered_map<std::string_view, Handler> handlers;
};

// Created at first use and never deleted, so a call arriving while the process exits does not meet
// a destroyed map or mutex.
Registry& registry() {
  static auto* r = new Registry();
  return *r;
}

// Built once, at first use. It holds views and pointers into the command table, so the table's
// rows must not move or change afterwards.
const std::unordered_map<std::string_view, const CommandSpec*>& spec_index() {
  static const auto index = [] {
    std::unordered_map<std::string_view, const CommandSpec*> m;
    for (const auto& spec : command_table()) m.emplace(spec.name, &spec);
    return m;
  }();
  return index;
}

std::string type_error(const json& v, std::string_view expected) {
  return core::json_type_error(v, expected);
}

// For these types read_args stores null when the key is missing or null, and check_value is not
// asked.
bool optional_type(ArgType t) {
  return t == ArgType::OptString || t == ArgType::OptBool || t == ArgType::OptTrack;
}

// Checks one found value against its type; an empty text means it is fine.
std::string check_value(ArgType type, const json& v) {
  switch (type) {
    case ArgType::String:
    case ArgType::OptString:
      return v.is_string() ? "" : type_error(v, "a string");
    case ArgType::Bool:
    case ArgType::OptBool:
      return v.is_boolean() ? "" : type_error(v, "a boolean");
    case ArgType::U32:
      // The JSON library keeps signed and unsigned integers apart, so both forms are tested.
      // 4294967295 passes, 4294967296 and -1 are refused as out of range, and 1.0 is a type error
      // because it is a float.
      if (v.is_number_unsigned())
        return v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
                   ? ""
                   : "invalid value: integer `" + v.dump() + "`, expected u32";
      if (v.is_number_integer())
        return v.get<std::int64_t>() >= 0 &&
                       v.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max()
                   ? ""
                   : "invalid value: integer `" + v.dump() + "`, expected u32";
      return type_error(v, "u32");
    case ArgType::StringList:
      if (!v.is_array()) return type_error(v, "a sequence");
      for (const auto& item : v)
        if (!item.is_string()) return type_error(item, "a string");
      return "";
    case ArgType::Track:
    case ArgType::OptTrack:
      if (!v.is_string()) return type_error(v, "a string");
      if (v == "release" || v == "snapshot") return "";
      return "unknown variant " + v.dump() + ", expected `release` or `snapshot`";
    case ArgType::Record:
    case ArgType::Struct:
      // Only Struct also accepts an array; a Record sent as one is refused.
      if (!v.is_object() && !(type == ArgType::Struct && v.is_array()))
        return type_error(v, "a map");
      // Asked before the value is copied: copying is recursive, the check is not.
      return core::json_depth_within(v) ? "" : core::json_too_deep_text();
  }
  return "";
}

// Arguments whose values are secrets (the Ely.by sign-in's password and one-time code).
bool secret_arg(std::string_view key) {
  return key == "password" || key == "totp";
}

// Reads every argument in table order; the first failure is the call's answer.
Result<Args> read_args(const CommandSpec& spec, const Body& body) {
  std::vector<std::pair<std::string_view, json>> values;
  values.reserve(spec.args.size());
  for (const auto& arg : spec.args) {
    if (arg.key.empty())
      return fail(invalid_args_text(spec.name, arg.key,
                                    "command " + std::string(spec.name) +
                                        " has an argument with no name with a non-optional value"));
    // Reached only by commands that have arguments: with an empty list the loop never runs and a
    // bytes body passes unnoticed.
    if (std::holds_alternative<Bytes>(body))
      return fail(invalid_args_text(spec.name, arg.key,
                                    "command " + std::string(spec.name) +
                                        " expected a value for key " + std::string(arg.key) +
                                        " but the IPC call used a bytes payload"));
    const json& obj = std::get<json>(body);
    const json* found = core::json_member(obj, arg.key);
    // Missing or null is stored as null for an optional argument. A missing required one fails
    // with the missing key text, while a required one sent as null goes on to check_value and
    // fails as a wrong type.
    if (!found || (optional_type(arg.type) && found->is_null())) {
      if (optional_type(arg.type)) {
        values.emplace_back(arg.key, json());
        continue;
      }
      if (!found)
        return fail(invalid_args_text(spec.name, arg.key, missing_key_text(spec.name, arg.key)));
    }
    std::string problem = check_value(arg.type, *found);
    if (!problem.empty()) {
      // The reader's message quotes the value; a password must not reach a log that way.
      if (secret_arg(arg.key)) problem = "invalid type, expected a string";
      return fail(invalid_args_text(spec.name, arg.key, problem));
    }
    values.emplace_back(arg.key, *found);
  }
  return Args(spec.name, std::move(values));
}

// Nothing thrown by the argument reading, the handler or the serialising leaves this function,
// which matters in a spawned task with no caller to catch it. dump() is inside the try because it
// throws on text that is not valid UTF-8.
void run_call(const CommandSpec& spec, const Handler& handler, AppHandle& app, CommandCall& call) {
  Answer answer;
  try {
    auto args = read_args(spec, call.body);
    if (!args) {
      answer = {false, args.error()};
    } else {
      Context ctx{app, call.received};
      auto result = handler(*args, ctx);
      answer = result ? Answer{true, result->dump()} : Answer{false, result.error()};
    }
  } catch (const std::exception& e) {
    core::report_fault(e.what());
    answer = {false, std::string("Внутренняя ошибка лаунчера: ") + e.what()};
  } catch (...) {
    core::report_fault("неизвестная ошибка");
    answer = {false, "Внутренняя ошибка лаунчера"};
  }
  // A call may come without a reply channel; its handler still runs and the answer is dropped.
  if (call.reply) send_command_reply(*call.reply, answer);
}

}  // namespace

// No lock is needed: once the last owner lets go, no other thread can be inside send. After a
// successful send the responder is empty, so this does not answer twice.
CommandReply::~CommandReply() {
  // Every call gets its one answer, even when a path forgot to send it.
  if (responder_) responder_(Answer{false, "Команда завершилась без ответа"});
}

// The responder is taken out under the lock and called outside it. Of two threads answering at
// once, one gets it and the other gets false, and a responder that calls send again does not
// deadlock.
bool CommandReply::send(const Answer& answer) {
  Responder r;
  {
    std::lock_guard lock(m_);
    if (!responder_) return false;
    r = std::move(responder_);
    // A moved-from std::function has an unspecified state, so it is emptied explicitly; the tests
    // here and in the destructor depend on that.
    responder_ = nullptr;
  }
  r(answer);
  return true;
}

void send_command_reply(CommandReply& reply, const Answer& answer) {
  reply.send(answer);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

// Wraps the inner reason. A content_project call without its key reads: invalid args `projectId`
// for command `content_project`: command content_project missing required key projectId.
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view inner) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(inner);
}

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

const CommandSpec* find_command_spec(std::string_view name) {
  auto it = spec_index().find(name);
  return it == spec_index().end() ? nullptr : it->second;
}

void register_command(std::string_view name, Handler handler) {
  const CommandSpec* spec = find_command_spec(name);
  if (!spec) throw std::logic_error("command outside the table: " + std::string(name));
  auto& r = registry();
  std::lock_guard lock(r.m);
  // Stored under the table's own name, because the caller's view may not live as long as the map.
  // Registering a name again replaces its handler.
  r.handlers[spec->name] = std::move(handler);
}

bool command_registered(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.m);
  return r.handlers.contains(name);
}

// False means that nothing ran and no answer was sent here. The call was moved in, so a caller
// that wants to send its own refusal must keep a copy of the reply pointer, as call_blocking does.
// True for an asynchronous command says only that the task was started.
bool dispatch_command(AppHandle& app, CommandCall call) {
  const CommandSpec* spec = find_command_spec(call.name);
  if (!spec) return false;
  Handler handler;
  {
    auto& r = registry();
    std::lock_guard lock(r.m);
    auto it = r.handlers.find(spec->name);
    if (it == r.handlers.end()) return false;
    // Copied so that the handler runs without the registry lock: a slow one does not hold up other
    // calls, and it may dispatch or register commands itself.
    handler = it->second;
  }
  if (spec->mode == Mode::Sync) {
    run_call(*spec, handler, app, call);
    return true;
  }
  // A command without arguments never looks at its body: release it now.
  if (spec->args.empty()) call.body = json();
  // The task owns the handler and the call but holds app by reference, so app must outlive it.
  core::spawn([spec, handler = std::move(handler), &app, call = std::move(call)]() mutable {
    run_call(*spec, handler, app, call);
  });
  return true;
}

Answer call_blocking(AppHandle& app, std::string_view name, Body body) {
  // Shared because std::function needs a copyable callable and a promise cannot be copied.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  CommandCall call{
      std::string(name), std::move(body),
      std::make_shared<CommandReply>([promise](const Answer& a) { promise->set_value(a); })};
  auto reply = call.reply;
  if (!dispatch_command(app, std::move(call))) reply->send({false, not_found_text(name)});
  // Gives up this function's hold on the reply. If the task then drops its own without answering,
  // the destructor still sends an answer; with the pointer kept here, get() would wait forever.
  reply.reset();
  return future.get();
}

// ---- Args ----

const json& Args::raw(std::string_view key) const {
  for (const auto& [k, v] : values_)
    if (k == key) return v;
  // A key that is not in the command's row is a programming fault; within a handler, run_call
  // turns the throw into an internal error answer.
  throw std::logic_error("argument not in the table: " + std::string(command_) + "." +
                         std::string(key));
}

std::string Args::arg_error_text(std::string_view key, std::string_view inner) const {
  return invalid_args_text(command_, key, inner);
}

// The reference points into this Args and lives only as long as it does. An optional argument may
// hold null, which throws here, so read those with opt_str.
const std::string& Args::str(std::string_view key) const {
  return raw(key).get_ref<const std::string&>();
}

std::string Args::trimmed(std::string_view key) const {
  return core::trim_unicode_copy(str(key));
}

Result<std::string> Args::chosen(std::string_view key, std::string_view refusal) const {
  std::string value = trimmed(key);
  if (value.empty()) return fail(std::string(refusal));
  return value;
}

std::optional<std::string> Args::opt_trimmed(std::string_view key) const {
  auto value = opt_str(key);
  if (!value) return std::nullopt;
  std::string text = core::trim_unicode_copy(*value);
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> Args::present_trimmed(std::string_view key) const {
  auto value = opt_str(key);
  if (value) *value = core::trim_unicode_copy(*value);
  return value;
}

// One null test covers both an absent key and an explicit null, since read_args stores them alike.
std::optional<std::string> Args::opt_str(std::string_view key) const {
  const json& v = raw(key);
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}

bool Args::boolean(std::string_view key) const {
  return raw(key).get<bool>();
}

std::optional<bool> Args::opt_bool(std::string_view key) const {
  const json& v = raw(key);
  if (v.is_null()) return std::nullopt;
  return v.get<bool>();
}

std::uint32_t Args::u32(std::string_view key) const {
  // Cannot cut the value short: check_value has already limited it to the 32-bit range.
  return raw(key).get<std::uint32_t>();
}

std::vector<std::string> Args::strings(std::string_view key) const {
  // Every item is known to be a string from check_value, so the conversion does not throw on a
  // mixed list.
  return raw(key).get<std::vector<std::string>>();
}

std::vector<std::string> Args::trimmed_strings(std::string_view key) const {
  std::vector<std::string> items = strings(key);
  for (auto& item : items) item = core::trim_unicode_copy(item);
  return items;
}

}  // namespace vorn::cmd
