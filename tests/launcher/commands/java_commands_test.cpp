/*
 * Runs the Java commands in this process against a temporary home and checks their answers and
 * what they leave on disk. The fixture resets the data root, registers the commands and looks up
 * the runtimes folder; a test then plants runtime folders there and sends a command through
 * call(). Some answers are compared as text and not as parsed JSON, because parsing loses the
 * order of keys that the interface sees.
 */
#include <gtest/gtest.h>

#include "launcher/base/storage.h"
#include "launcher/commands/dispatch.h"
#include "support/commands.h"
#include "support/fake_app.h"
#include "support/java_test_util.h"
#include "support/temp_home.h"

using namespace vorn;
namespace tj = vorn::test::java;
using nlohmann::json;

namespace {

class JavaCommands : public ::testing::Test {
 protected:
  // The members are built before SetUp runs, so the temporary home is already in place when the
  // data root is reset. The runtimes folder is looked up after the reset and not before it.
  void SetUp() override {
    reset_data_root_for_tests();
    cmd::register_all_commands();
    dir = *java_runtimes_dir();
  }
  // Runs while the temporary home still exists, since members are destroyed after TearDown.
  void TearDown() override { reset_data_root_for_tests(); }
  cmd::Answer call(const std::string& name, json args = json::object()) {
    return test::answer_of(app, name, args);
  }
  test::TempHome home;
  test::FakeApp app;
  fs::path dir;
};

}  // namespace

TEST_F(JavaCommands, VendorListIsTheFixedTable) {
  auto a = call("java_list_vendors");
  ASSERT_TRUE(a.ok) << a.text;
  // The text itself: the interface sees the keys in this order.
  EXPECT_EQ(a.text, R"([{"id":"temurin","name":"Eclipse Temurin","majors":[8,11,17,21,25]},)"
                    R"({"id":"zulu","name":"Azul Zulu","majors":[8,11,17,21,25]},)"
                    R"({"id":"liberica","name":"BellSoft Liberica","majors":[8,11,17,21,25]},)"
                    R"({"id":"sapmachine","name":"SAP SapMachine","majors":[17,21,25]}])");
  // Listing vendors puts nothing in the runtimes folder. fs::is_empty throws on a missing path, so
  // the folder itself must be there.
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(JavaCommands, BundledRuntimesAreListedAsRows) {
  EXPECT_EQ(call("java_list_bundled_runtimes").text, "[]");
  // The folder names and the Java behind them disagree on purpose: "zulu-java17" wraps Java 25,
  // and the row must say 25. Only the second runtime is given a version, so the others must answer
  // null.
  tj::make_wrapper_runtime(dir / "zulu-java17", tj::real_java25());
  tj::make_wrapper_runtime(dir / "temurin-java21", tj::real_java25(), "25.0.3");
  tj::make_wrapper_runtime(dir / "java17", tj::real_java17());
  // A folder whose name is no runtime key and a plain file must both be passed over, leaving three
  // rows.
  fs::create_directories(dir / "notes");
  test::write_text(dir / "file.txt", "x");
  auto a = call("java_list_bundled_runtimes");
  ASSERT_TRUE(a.ok) << a.text;
  auto rows = json::parse(a.text);
  ASSERT_EQ(rows.size(), 3u) << a.text;
  EXPECT_EQ(rows[0], (json{{"metaKey", "temurin-java21"},
                           {"vendor", "Eclipse Temurin"},
                           {"major", 25},
                           {"javaExecutable", (dir / "temurin-java21/bin/java").string()},
                           {"version", "25.0.3"}}));
  // Checked on the text, because the parsed object above compares equal in any key order.
  EXPECT_TRUE(a.text.starts_with(R"([{"metaKey":"temurin-java21","vendor":"Eclipse Temurin",)"
                                 R"("major":25,"javaExecutable":)"))
      << a.text;
  EXPECT_NE(a.text.find(R"("javaExecutable":")" + (dir / "java17/bin/java").string() +
                        R"(","version":null})"),
            std::string::npos)
      << a.text;
  EXPECT_EQ(rows[1]["metaKey"], "zulu-java17");
  EXPECT_EQ(rows[1]["major"], 25);
  EXPECT_EQ(rows[1]["version"], nullptr);
  // The key without a vendor comes last, though by plain name it would be first, and it counts as
  // Eclipse Temurin.
  EXPECT_EQ(rows[2]["metaKey"], "java17");
  EXPECT_EQ(rows[2]["vendor"], "Eclipse Temurin");
}

TEST_F(JavaCommands, OpenRuntimeFolder) {
  const fs::path log = home.root() / "opened.txt";
  // Stands in for the desktop's opener and appends each argument it gets to the log on a line of
  // its own.
  auto opener = test::write_text(home.root() / "opener.sh",
                                 "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log.string() + "'\n");
  fs::permissions(opener, fs::perms::owner_all);
  home.set_env("VORN_OPENER", opener.string());
  tj::make_wrapper_runtime(dir / "temurin-java21", tj::real_java17());

  struct Case {
    const char* key;
    bool ok;
    const char* text;
  };
  // The padded key is trimmed and accepted. A misspelt key and a well-formed one with no folder
  // get different answers.
  const Case cases[] = {
      {"  temurin-java21 ", true, "null"},
      {"temurin-jav21", false, "Некорректный ключ рантайма"},
      {"zulu-java17", false, "Папка рантайма не найдена"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto a = call("java_open_bundled_runtime_folder", {{"metaKey", c.key}});
    EXPECT_EQ(a.ok, c.ok);
    EXPECT_EQ(a.text, c.text);
  }
  // The command may answer before the opener has written its log, so the test waits for the file,
  // up to 200 times 10 ms, or two seconds.
  for (int i = 0; i < 200 && !fs::exists(log); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(tj::slurp(log).find((dir / "temurin-java21").string()), std::string::npos);
}

TEST_F(JavaCommands, RemoveRuntime) {
  tj::make_wrapper_runtime(dir / "liberica-java11", tj::real_java17());
  EXPECT_EQ(call("java_remove_bundled_runtime", {{"metaKey", " liberica-java11\n"}}).text, "null");
  EXPECT_FALSE(fs::exists(dir / "liberica-java11"));
  // Removing a runtime that is already gone succeeds, unlike opening its folder. A malformed key
  // is still refused.
  EXPECT_EQ(call("java_remove_bundled_runtime", {{"metaKey", "liberica-java11"}}).text, "null");
  auto bad = call("java_remove_bundled_runtime", {{"metaKey", "temurin-21"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.text, "Некорректный ключ рантайма");
  auto missing = call("java_remove_bundled_runtime", json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, cmd::invalid_args_text(
                              "java_remove_bundled_runtime", "metaKey",
                              cmd::missing_key_text("java_remove_bundled_runtime", "metaKey")));
}

TEST_F(JavaCommands, AnswersKeepTheirRecordsKeyOrder) {
  // No launcher runtimes: the check asks no vendor and answers four empty lists, in order.
  auto report = call("java_updates_check_now");
  ASSERT_TRUE(report.ok) << report.text;
  EXPECT_EQ(report.text, R"({"updated":[],"fresh":[],"busy":[],"failed":[]})");

  auto scan = call("java_list_system_installations", {{"refresh", true}});
  ASSERT_TRUE(scan.ok) << scan.text;
  EXPECT_TRUE(scan.text.starts_with(R"({"installations":[)")) << scan.text;
  EXPECT_NE(scan.text.find(R"(],"scannedAt":")"), std::string::npos) << scan.text;
  auto parsed = json::parse(scan.text);
  // Needs at least one Java installed on the machine that runs the test.
  ASSERT_FALSE(parsed["installations"].empty()) << "the machine's Javas";
  const auto& first = parsed["installations"][0];
  // The paths and labels depend on the machine, so the expected record is put together from the
  // parsed values in the order path, major, label and then searched for in the raw text.
  const std::string expected = R"({"path":)" + json(first["path"]).dump() + R"(,"major":)" +
                               first["major"].dump() + R"(,"label":)" + first["label"].dump() + "}";
  EXPECT_NE(scan.text.find(expected), std::string::npos) << scan.text;
}
