/*
 * Drives commands from name and body to their one answer. The tests register a small body under a
 * real command name, send a call, and compare the text that comes back. On the way the name is
 * looked up in the command table, the arguments are checked against the types listed there, and
 * only then does the body run. Later tests cover the reply itself: it is sent exactly once,
 * whether the body returns, fails or throws, and even when nobody answers. A name needs both a
 * table row and a registered body to be dispatched.
 */
#include "launcher/commands/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/fault.h"
#include "core/json.h"
#include "support/cmd_runner.h"
#include "support/commands.h"
#include "support/deadline.h"
#include "support/fake_app.h"
#include "support/temp_home.h"

using namespace vorn;
using namespace vorn::cmd;
using nlohmann::json;

namespace {

// Every body here answers at once: a call that does not answer within seconds is a fault.
constexpr std::chrono::seconds kSoon{5};

// Waits at most kSoon for the answer, so a lost reply shows up as a failure instead of a hanging
// test.
Answer answer_soon(AppHandle& app, std::string_view name, Body body) {
  return test::answer_of(app, name, std::move(body), kSoon);
}

// A body that answers its arguments back, so a test sees what the dispatcher read.
Handler echo_args(std::vector<std::string> keys) {
  // keys is captured by copy because the handler is kept after this function has returned.
  return [keys](const Args& a, Context&) -> Result<json> {
    json out = json::object();
    for (const auto& k : keys) out[k] = a.raw(k);
    return out;
  };
}

}  // namespace

TEST(CommandTable, HoldsEveryCommandOnceWithItsMode) {
  const auto& table = command_table();
  // The counts are exact on purpose: adding or removing a command, or changing its mode, has to be
  // reflected here. With 78 synchronous commands out of 131, the other 53 are asynchronous.
  EXPECT_EQ(table.size(), 131u);
  std::set<std::string_view> names;
  int sync = 0;
  for (const auto& spec : table) {
    // insert reports false in second when the name is already in the set, which is how a duplicate
    // row is caught.
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    EXPECT_GE(spec.name.size(), 9u) << spec.name;
    EXPECT_LE(spec.name.size(), 41u) << spec.name;
    if (spec.mode == Mode::Sync) ++sync;
    for (const auto& arg : spec.args) EXPECT_FALSE(arg.key.empty()) << spec.name;
  }
  EXPECT_EQ(sync, 78);
  // The account list waits on the Secret Service for the account file's key: off the UI thread.
  EXPECT_EQ(find_command_spec("accounts_list")->mode, Mode::Async);
  // Spot checks of argument order and types against the interface's calls.
  const auto* skins_apply = find_command_spec("skins_apply");
  // Stops the test before the pointer is used; a misspelt name gives a null spec.
  ASSERT_NE(skins_apply, nullptr);
  std::vector<std::string_view> keys;
  for (const auto& a : skins_apply->args) keys.push_back(a.key);
  EXPECT_EQ(keys, (std::vector<std::string_view>{"uuid", "key", "pngBase64", "variant", "capeId",
                                                 "changeCape"}));
  // Arguments are found by position, so this pins both the order and the type.
  EXPECT_EQ(find_command_spec("instances_track_set")->args[1].type, ArgType::OptTrack);
  EXPECT_EQ(find_command_spec("java_install_vendor")->args[1].type, ArgType::U32);
}

TEST(Dispatch, NamesMatchWholeAndExactly) {
  test::FakeApp app;
  register_command("home_load", [](const Args&, Context&) -> Result<json> {
    return json{{"x", 1}};
  });
  EXPECT_TRUE(answer_soon(app, "home_load", json::object()).ok);
  // Spaces at either end, another letter case, a missing last letter and an unknown name: none is
  // corrected, and the error repeats the name exactly as it was sent.
  for (std::string name :
       {"home_load ", "Home_load", " home_load", "home_loa", "nonsense_command"}) {
    SCOPED_TRACE(name);
    auto a = answer_soon(app, name, json::object());
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "Command " + name + " not found");
  }
  // A table row without a body is not dispatched either.
  EXPECT_EQ(answer_soon(app, "accounts_list", json::object()).text,
            "Command accounts_list not found");
}

TEST(Dispatch, ArgumentErrorsNameTheFirstFailingKey) {
  test::FakeApp app;
  std::atomic<int> runs = 0;
  // Shared by the commands whose arguments are all wrong in this test; the counter proves
  // afterwards that no body was reached.
  auto counting = [&runs](const Args&, Context&) -> Result<json> {
    ++runs;
    return json();
  };
  register_command("instances_delete", counting);
  register_command("instance_mod_set_enabled", counting);
  register_command("java_install_vendor", echo_args({"vendor", "major"}));
  register_command("instance_mods", counting);
  register_command("instance_mods_remove", counting);
  register_command("launch_tweaks_set", counting);

  struct Case {
    std::string name;
    Body body;
    std::string expected;  // whole text, or its beginning when prefix is set
    bool prefix = false;
  };
  const Bytes bytes{1, 2, 3};
  // Among the cases, {"rowId": 5, "enabled": "true"} has two wrong values and the error names
  // rowId, the earlier argument. For the unsigned 32-bit major, -1 is below the range, 4294967296
  // is one past its end at 4294967295, and the text "21" and the fraction 21.5 are not converted.
  // An array as the body counts as having no keys at all.
  std::vector<Case> cases = {
      {"instances_delete", json::object(),
       "invalid args `rowId` for command `instances_delete`: command instances_delete missing "
       "required key rowId"},
      {"instances_delete", json::array({1}),
       "invalid args `rowId` for command `instances_delete`: command instances_delete missing "
       "required key rowId"},
      {"instances_delete", json{{"rowId", nullptr}},
       "invalid args `rowId` for command `instances_delete`: ", true},
      {"instance_mod_set_enabled", json{{"rowId", "x"}, {"file", "a.jar"}, {"enabled", "true"}},
       "invalid args `enabled` for command `instance_mod_set_enabled`: ", true},
      {"instance_mod_set_enabled", json{{"rowId", 5}, {"enabled", "true"}},
       "invalid args `rowId` for command `instance_mod_set_enabled`: ", true},
      {"java_install_vendor", json{{"vendor", "temurin"}, {"major", -1}}, "invalid args `major`",
       true},
      {"java_install_vendor", json{{"vendor", "temurin"}, {"major", 4294967296LL}},
       "invalid args `major`", true},
      {"java_install_vendor", json{{"vendor", "temurin"}, {"major", "21"}}, "invalid args `major`",
       true},
      {"java_install_vendor", json{{"vendor", "temurin"}, {"major", 21.5}}, "invalid args `major`",
       true},
      // Every item of a list is checked, and a record must be one.
      {"instance_mods_remove", json{{"rowId", "x"}, {"files", {"a.jar", 3}}},
       "invalid args `files` for command `instance_mods_remove`: ", true},
      {"launch_tweaks_set", json{{"tweaks", json::array({1})}},
       "invalid args `tweaks` for command `launch_tweaks_set`: ", true},
      {"launch_tweaks_set", json{{"tweaks", "x"}},
       "invalid args `tweaks` for command `launch_tweaks_set`: ", true},
      {"instance_mods", bytes,
       "invalid args `rowId` for command `instance_mods`: command instance_mods expected a value "
       "for key rowId "
       "but the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " +
                 (std::holds_alternative<json>(c.body) ? std::get<json>(c.body).dump() : "bytes"));
    auto a = answer_soon(app, c.name, c.body);
    EXPECT_FALSE(a.ok);
    // With prefix set, only the part naming the key and command is fixed; the description of the
    // type error after it may vary.
    if (c.prefix)
      EXPECT_EQ(a.text.substr(0, c.expected.size()), c.expected) << a.text;
    else
      EXPECT_EQ(a.text, c.expected);
  }
  EXPECT_EQ(runs.load(), 0);
  // A key the table does not know is ignored, not refused: the body still runs and finds its two
  // arguments.
  auto ok = answer_soon(app, "java_install_vendor",
                        json{{"vendor", "zulu"}, {"major", 21}, {"extra", 1}});
  ASSERT_TRUE(ok.ok) << ok.text;
  EXPECT_EQ(json::parse(ok.text), (json{{"vendor", "zulu"}, {"major", 21}}));
}

// A record 100,000 levels deep, built in memory (no parse would let one through).
json deep_record() {
  json deep = 1;
  // Each pass wraps the value so far in one more object. It is moved inward, since copying would
  // repeat the whole depth on every pass.
  for (int i = 0; i < 100000; ++i) deep = json{{"a", std::move(deep)}};
  return deep;
}

TEST(Dispatch, RecordsNestedPastTheLimitAreRefusedBeforeAnyCopy) {
  test::FakeApp app;
  std::atomic<int> runs = 0;
  auto counting = [&runs](const Args&, Context&) -> Result<json> {
    ++runs;
    return json();
  };
  // Three commands that take a whole record as an argument, each with the key it arrives under.
  const std::pair<const char*, const char*> records[] = {
      {"home_save", "state"}, {"tray_sync", "spec"}, {"launch_tweaks_set", "tweaks"}};
  for (const auto& [name, key] : records) {
    SCOPED_TRACE(name);
    register_command(name, counting);
    json body = json::object();
    body[key] = deep_record();
    // The body is moved in, so the test itself makes no copy of the deep value either.
    auto a = call_blocking(app, name, std::move(body));
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "invalid args `" + std::string(key) + "` for command `" + name +
                          "`: " + core::json_too_deep_text());
    // Within the limit the record still reaches the body.
    EXPECT_TRUE(call_blocking(app, name, json{{key, {{"a", {{"b", 1}}}}}}).ok);
  }
  // One run for each of the three shallow calls; the deep ones added none.
  EXPECT_EQ(runs.load(), 3);
}

TEST(Dispatch, TheHarnessRefusesADeepArgumentAndLives) {
  test::TempHome home;
  // 100,000 opening brackets and as many closing ones: well-formed JSON whose only fault is its
  // depth.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto run = test::run_harness_script(
      test::vorn_cmd_path(), {"call launch_tweaks_set {\"tweaks\":" + deep + "}"}, home.root());
  EXPECT_EQ(run.exit_code, 2);  // the harness's own refusal, not a crash
  EXPECT_NE(run.errors.find(core::json_too_deep_text()), std::string::npos) << run.errors;
}

TEST(Dispatch, OptionalArgumentsReadAsAbsent) {
  test::FakeApp app;
  register_command("instances_browse_list", [](const Args& a, Context&) -> Result<json> {
    return json{{"rowId", a.str("rowId")}, {"hasPath", a.opt_str("relativePath").has_value()}};
  });
  register_command("instances_track_set", [](const Args& a, Context&) -> Result<json> {
    auto t = a.opt_str("track");
    return t ? json(*t) : json();
  });
  // A missing key and an explicit null must look the same to the body.
  for (json body : {json{{"rowId", " x "}}, json{{"rowId", " x "}, {"relativePath", nullptr}}}) {
    auto a = answer_soon(app, "instances_browse_list", body);
    ASSERT_TRUE(a.ok) << a.text;
    // Identifiers reach the body exactly as sent.
    EXPECT_EQ(json::parse(a.text), (json{{"rowId", " x "}, {"hasPath", false}}));
  }
  EXPECT_EQ(answer_soon(app, "instances_track_set", json{{"rowId", "c1"}}).text, "null");
  EXPECT_EQ(
      answer_soon(app, "instances_track_set", json{{"rowId", "c1"}, {"track", "snapshot"}}).text,
      "\"snapshot\"");
  // The track has its own argument type, so an unknown value is refused by the dispatcher before
  // the body sees it.
  auto bad = answer_soon(app, "instances_track_set", json{{"rowId", "c1"}, {"track", "nightly"}});
  EXPECT_FALSE(bad.ok);
  // rfind with position 0 can match only at the start, so a result of 0 means that the text begins
  // with this.
  EXPECT_EQ(bad.text.rfind("invalid args `track` for command `instances_track_set`: ", 0), 0u)
      << bad.text;
}

TEST(Dispatch, BodiesTrimAndCheckIdentifiersThroughTheirArguments) {
  test::FakeApp app;
  register_command("instances_browse_list", [](const Args& a, Context&) -> Result<json> {
    // TRY leaves the body at once with the refusal when nothing remains after trimming, so the
    // line below is reached only with a usable id.
    const std::string row = TRY(a.chosen("rowId", "Не выбрана сборка"));
    return json{{"row", row}, {"trimmed", a.trimmed("rowId")}, {"raw", a.str("rowId")}};
  });
  struct Case {
    std::string sent;
    bool ok;
    // Holds the expected id when ok is true and the expected error text when it is false.
    std::string row;  // or the refusal
  } cases[] = {
      {"c1", true, "c1"},
      {" \tc1\n", true, "c1"},
      {"\u3000c 1\u00a0", true, "c 1"},  // Unicode white space at the ends; inner kept
      {"", false, "Не выбрана сборка"},
      {" \u2003\t", false, "Не выбрана сборка"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    auto a = answer_soon(app, "instances_browse_list", json{{"rowId", c.sent}});
    ASSERT_EQ(a.ok, c.ok) << a.text;
    if (!c.ok) {
      EXPECT_EQ(a.text, c.row);
      // A refusal is plain text and not JSON, so it must not reach the parse below.
      continue;
    }
    // Trimming gives the body a cleaned copy; str() still returns the text as sent, white space
    // included.
    EXPECT_EQ(json::parse(a.text), (json{{"row", c.row}, {"trimmed", c.row}, {"raw", c.sent}}));
  }
}

TEST(Dispatch, AnOptionalIdentifierReadsBlankAsNone) {
  test::FakeApp app;
  register_command("instances_browse_list", [](const Args& a, Context&) -> Result<json> {
    // Blank text gives an empty optional, just as null and a missing key do, so the body has a
    // single case of "none" to handle. Inner spaces stay, as in "mods/a b.jar".
    auto path = a.opt_trimmed("relativePath");
    return path ? json(*path) : json();
  });
  struct Case {
    json sent;
    json read;
  } cases[] = {
      {nullptr, nullptr},
      {"", nullptr},
      {" \u00a0\n", nullptr},
      {" mods/a b.jar ", "mods/a b.jar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent.dump());
    auto a =
        answer_soon(app, "instances_browse_list", json{{"rowId", "c1"}, {"relativePath", c.sent}});
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(json::parse(a.text), c.read);
  }
  auto absent = answer_soon(app, "instances_browse_list", json{{"rowId", "c1"}});
  EXPECT_EQ(absent.text, "null");
}

TEST(Dispatch, CommandWithoutArgumentsIgnoresItsBody) {
  test::FakeApp app;
  register_command("home_load",
                   [](const Args&, Context&) -> Result<json> { return json("settings"); });
  // Neither bytes nor a bare number could supply a key, but with no arguments listed the body is
  // never examined.
  EXPECT_TRUE(answer_soon(app, "home_load", Bytes{9}).ok);
  EXPECT_TRUE(answer_soon(app, "home_load", json(42)).ok);
}

TEST(Dispatch, AsyncCallsRunConcurrentlyAndAnswerOnce) {
  // Calls run one after the other would hold the first body at the latch for ever.
  test::Deadline deadline("the two content_search answers", kSoon);
  test::FakeApp app;
  // Each body counts down and then waits for the other, so neither gets past this point unless
  // both are running at once.
  std::latch both_started(2);
  std::promise<void> release_first;
  // Shared, so that the handler, which runs once for each call, can wait on it by reference.
  auto first_gate = release_first.get_future().share();
  register_command("content_search", [&](const Args& a, Context&) -> Result<json> {
    both_started.count_down();
    both_started.wait();
    // Only call 1 waits here, which leaves call 2 free to answer first.
    if (a.raw("request").value("n", 0) == 1) first_gate.wait();
    return a.raw("request");
  });
  std::mutex m;
  std::vector<int> order;
  std::atomic<int> replies = 0;
  auto make_call = [&](int n) {
    return CommandCall{"content_search", json{{"request", {{"n", n}}}},
                       std::make_shared<CommandReply>([&, n](const Answer& a) {
                         EXPECT_TRUE(a.ok);
                         std::lock_guard lock(m);
                         order.push_back(n);
                         // Raised after the entry is pushed, so a count of 1 means that order
                         // already holds that answer.
                         ++replies;
                       })};
  };
  // A dispatch that ran the body in place would never return from the first call.
  EXPECT_TRUE(dispatch_command(app, make_call(1)));
  EXPECT_TRUE(dispatch_command(app, make_call(2)));
  // The second call finishes first while the first is held.
  for (int i = 0; i < 500 && replies.load() < 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  release_first.set_value();
  for (int i = 0; i < 500 && replies.load() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::lock_guard lock(m);
  // The answers come in the order the bodies finished, not the order of the calls.
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST(Dispatch, AsyncArgumentErrorComesFromTheTask) {
  test::FakeApp app;
  std::atomic<int> runs = 0;
  register_command("transfer_run", [&](const Args&, Context&) -> Result<json> {
    ++runs;
    return json();
  });
  // toRow and choice are both given, so fromRow is the only thing missing.
  auto a = answer_soon(app, "transfer_run", json{{"toRow", "a"}, {"choice", json::object()}});
  EXPECT_EQ(a.text,
            "invalid args `fromRow` for command `transfer_run`: command transfer_run missing "
            "required key fromRow");
  EXPECT_EQ(runs.load(), 0);
}

TEST(Dispatch, FailingAndThrowingBodiesAnswerExactlyOnce) {
  test::FakeApp app;
  std::vector<std::string> faults;
  std::mutex m;
  // Faults may be written from another thread, so the list is guarded by the mutex.
  core::set_fault_writer([&](const std::string& line) {
    std::lock_guard lock(m);
    faults.push_back(line);
  });
  register_command("home_load",
                   [](const Args&, Context&) -> Result<json> { throw std::runtime_error("boom"); });
  register_command("import_offer", [](const Args&, Context&) -> Result<json> {
    throw std::runtime_error("later");
  });
  register_command("whats_new_pending",
                   [](const Args&, Context&) -> Result<json> { return fail("Отменено"); });

  for (std::string name : {"home_load", "import_offer", "whats_new_pending"}) {
    SCOPED_TRACE(name);
    std::atomic<int> replies = 0;
    std::promise<void> done;
    auto reply = std::make_shared<CommandReply>([&](const Answer& a) {
      EXPECT_FALSE(a.ok);
      // Only the first reply fulfils the promise: a second set_value would throw, whereas the
      // counter can record an extra reply for the check below.
      if (++replies == 1) done.set_value();
    });
    ASSERT_TRUE(dispatch_command(app, CommandCall{name, json::object(), reply}));
    {
      test::Deadline deadline("the answer of " + name, kSoon);
      done.get_future().wait();
    }
    EXPECT_FALSE(reply->send({true, "null"}));  // already answered
    EXPECT_EQ(replies.load(), 1);
  }
  // The writer refers to faults and m on this test's stack, so it must be removed before they go
  // out of scope.
  core::set_fault_writer({});
  std::lock_guard lock(m);
  // Only the two thrown exceptions are faults; a body that returns fail() has given an ordinary
  // answer, and nothing is written for it.
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_EQ(faults[0].rfind("Сбой лаунчера в потоке «", 0), 0u);
  EXPECT_NE(faults[0].find("»: boom"), std::string::npos);
}

TEST(Dispatch, UnansweredReplyStillAnswersWhenReleased) {
  std::vector<Answer> got;
  {
    // Goes out of scope without send() being called, so the one answer counted below comes from
    // the destructor, and it is a failure.
    CommandReply reply([&](const Answer& a) { got.push_back(a); });
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].ok);
}

TEST(Dispatch, AnswersKeepTheKeyOrderTheirBodyBuilt) {
  test::FakeApp app;
  // The body returns ordered_json because plain json would sort the keys and put dataRoot ahead of
  // portable. The answer is compared as raw text, since parsing it would hide the order.
  register_command("storage_info", [](const Args&, Context&) -> Result<ordered_json> {
    ordered_json out;
    out["portable"] = false;
    out["dataRoot"] = "/x";
    out["gamesRoot"] = "/y";
    return out;
  });
  EXPECT_EQ(answer_soon(app, "storage_info", json::object()).text,
            R"({"portable":false,"dataRoot":"/x","gamesRoot":"/y"})");
}
