/*
 * Covers atomic saving, pretty printing, the lenient and strict parsers, the nesting limit and the
 * tolerant field readers. The save tests watch the file system from outside: inodes, synced
 * contents, folder listings and the old file held open. The parser tests feed the same text to
 * several entry points and expect the same verdict and, where one is given, the same error text.
 * Most cases are tables, so a new rule is usually one more row.
 */
#include "core/json.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "support/fsync_hook.h"
#include "support/temp_home.h"

using namespace vorn;
using namespace vorn::core;
namespace fs = std::filesystem;

namespace {

// Lists hidden names too, so a leftover temporary file shows whatever it is called. The folder
// must exist, or the iterator throws.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// What one fsync made durable.
struct SyncedFile {
  // A rename keeps the inode, so this ties the synced file to the name it takes later.
  ino_t inode;
  std::string bytes;
};

}  // namespace

TEST(WriteFileAtomic, NewContentIsSyncedUnderAnotherNameThenRenamedOverTheOld) {
  test::TempHome home;
  const fs::path target = test::write_text(home.root() / "state.json", "old");
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  // A reader holding the old file keeps reading the old content: it was never written over.
  FILE* held = std::fopen(target.c_str(), "rb");
  ASSERT_NE(held, nullptr);

  std::vector<SyncedFile> synced;
  // The lambda limits the hook to this one save; it is gone before the checks below run.
  const auto r = [&] {
    // Sees each synced file as it was at that moment; the sync itself goes on to the kernel.
    test::ScopedFsyncHook watch([&](int fd) {
      struct stat st {};
      // A sync of the folder also arrives here and is passed over, as only regular files have
      // contents to record.
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // The writer's descriptor may be write-only: read the file through a new one.
        auto bytes = read_file("/proc/self/fd/" + std::to_string(fd));
        synced.push_back({st.st_ino, bytes ? *bytes : std::string()});
      }
      return 0;
    });
    return write_file_atomic(target, "new content");
  }();
  ASSERT_TRUE(r.has_value()) << r.error();

  char buf[16] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf, held);
  std::fclose(held);
  EXPECT_EQ(std::string(buf, n), "old");
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  // A different inode means the name was moved to a new file. The old one was still open during
  // the save, so its number could not have been handed out again.
  EXPECT_NE(after.st_ino, before.st_ino);
  // The new inode was synced whole before it took the name.
  const auto it = std::ranges::find(synced, after.st_ino, &SyncedFile::inode);
  ASSERT_NE(it, synced.end()) << "the new file was never synced";
  // The bytes are those seen at the sync itself: a save that synced first and wrote the rest later
  // would fail here.
  EXPECT_EQ(it->bytes, "new content");
  EXPECT_EQ(test::read_text(target), "new content");
}

TEST(WriteFileAtomic, CreatesFoldersReplacesAndLeavesNoTemporaryFile) {
  test::TempHome home;
  fs::path target = home.root() / "a/b/state.json";
  // Neither a nor b exists yet, so the save has to make both folders.
  ASSERT_TRUE(write_file_atomic(target, "first").has_value());
  EXPECT_EQ(test::read_text(target), "first");
  ASSERT_TRUE(write_file_atomic(target, "second, longer than before").has_value());
  EXPECT_EQ(test::read_text(target), "second, longer than before");
  // The listing holds the target alone after two saves, so both temporary files are gone.
  EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{"state.json"});
}

TEST(WriteFileAtomic, GivenTemporaryNameIsUsedAndGone) {
  test::TempHome home;
  fs::path dir = home.root() / "w";
  fs::path target = dir / "manifest.json";
  // A leftover from an earlier crash is simply overwritten.
  test::write_text(dir / "manifest.tmp.json", "stale");
  ASSERT_TRUE(write_file_atomic(target, "{}", "manifest.tmp.json").has_value());
  EXPECT_EQ(test::read_text(target), "{}");
  EXPECT_EQ(names_in(dir), std::set<std::string>{"manifest.json"});
}

TEST(WriteFileAtomic, FolderThatIsAFileFailsWithTheSystemText) {
  test::TempHome home;
  fs::path blocker = test::write_text(home.root() / "data", "I am a file");
  auto r = write_file_atomic(blocker / "state.json", "x");
  ASSERT_FALSE(r.has_value());
  // Which system error comes first depends on the step that meets the file, so only the form of
  // the text is checked.
  EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
  EXPECT_EQ(test::read_text(blocker), "I am a file");
}

TEST(WriteFileAtomic, FailedSaveKeepsTheOldContent) {
  test::TempHome home;
  fs::path target = test::write_text(home.root() / "prefs.json", "old");
  // The temporary file cannot be created: a folder holds its name.
  fs::create_directories(home.root() / "prefs.tmp.json");
  auto r = write_file_atomic(target, "new", "prefs.tmp.json");
  ASSERT_FALSE(r.has_value());
  // Opening a folder for writing gives EISDIR, and the caller must see that error unchanged.
  EXPECT_EQ(r.error().text(), io_error_text(EISDIR).text());
  EXPECT_EQ(test::read_text(target), "old");
}

TEST(WriteFileAtomic, TargetThatIsAFolderFailsAndCleansUp) {
  test::TempHome home;
  fs::path dir = home.root() / "w";
  fs::path target = dir / "slot";
  // A file can't be renamed over a folder, so the failure comes at the last step, when the
  // temporary file is already written and has to be removed.
  fs::create_directories(target / "inner");
  auto r = write_file_atomic(target, "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
  EXPECT_TRUE(fs::is_directory(target / "inner"));
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"slot"}));
}

TEST(WriteFileAtomic, ConcurrentWritersLeaveOneWholeVersion) {
  test::TempHome home;
  fs::path dir = home.root() / "w";
  fs::path target = dir / "shared.json";
  // The first round leaves the temporary name to the function. The second makes all eight threads
  // share one name, where writers could disturb each other's unfinished file.
  for (std::string_view tmp : {std::string_view{}, std::string_view{"shared.tmp.json"}}) {
    SCOPED_TRACE(std::string(tmp));
    std::vector<std::thread> threads;
    std::vector<std::string> bodies;
    // Each body is one letter repeated 20000 times, so a mix of two versions is visible as a
    // second letter.
    for (int i = 0; i < 8; ++i) bodies.push_back(std::string(20000, static_cast<char>('a' + i)));
    std::atomic<int> failures{0};
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&, i] {
        for (int k = 0; k < 20; ++k)
          if (!write_file_atomic(target, bodies[i], tmp)) ++failures;
      });
    for (auto& t : threads) t.join();
    // All 160 saves of a round must succeed: with a shared name, no writer may find its temporary
    // file already renamed away by another.
    EXPECT_EQ(failures.load(), 0);
    std::string got = test::read_text(target);
    // Must stop the test on a mismatch, since the next line takes the winner's letter from got[0].
    ASSERT_EQ(got.size(), 20000u);
    EXPECT_EQ(got, std::string(20000, got[0]));
    EXPECT_EQ(names_in(dir), std::set<std::string>{"shared.json"});
  }
}

TEST(DumpPretty, NestedAndEmptyValues) {
  // The ordered type keeps the keys as written here, which the expected text relies on.
  ordered_json v = {{"name", "Мир"},
                    {"list", {1, 2}},
                    {"empty_list", json::array()},
                    {"empty_obj", json::object()},
                    {"nested", {{"a", {{"b", nullptr}}}}}};
  EXPECT_EQ(dump_pretty(v),
            "{\n"
            "  \"name\": \"Мир\",\n"
            "  \"list\": [\n"
            "    1,\n"
            "    2\n"
            "  ],\n"
            "  \"empty_list\": [],\n"
            "  \"empty_obj\": {},\n"
            "  \"nested\": {\n"
            "    \"a\": {\n"
            "      \"b\": null\n"
            "    }\n"
            "  }\n"
            "}");
  EXPECT_EQ(dump_pretty(json::array()), "[]");
  EXPECT_EQ(dump_pretty(json::object()), "{}");
  // Plain json sorts keys.
  EXPECT_EQ(dump_pretty(json{{"b", 1}, {"a", 2}}), "{\n  \"a\": 2,\n  \"b\": 1\n}");
}

TEST(DumpPretty, InvalidUtf8IsReplacedNotThrown) {
  json v = std::string("bad\xff");
  // The byte 0xff can't occur in UTF-8 and becomes the replacement character U+FFFD, written as EF
  // BF BD. The library's default dump would throw on it.
  EXPECT_EQ(dump_pretty(v), "\"bad\xEF\xBF\xBD\"");
}

TEST(SaveJsonAtomic, WritesThePrettyForm) {
  test::TempHome home;
  fs::path target = home.root() / "x/settings.json";
  ASSERT_TRUE(save_json_atomic(target, json{{"k", {1}}}).has_value());
  EXPECT_EQ(test::read_text(target), "{\n  \"k\": [\n    1\n  ]\n}");
  // Reads the file back through the strict parser, so what is saved must also be accepted there.
  auto back = parse_json_strict(test::read_text(target));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ((*back)["k"][0], 1);
}

TEST(ParseJson, PlainParseKeepsTheLastDuplicateAndReportsErrors) {
  auto ok = parse_json(R"({"a": 1, "a": 2})");
  ASSERT_TRUE(ok.has_value());
  // The lenient parser lets a repeated key through with its last value; the strict ones below
  // refuse the same text.
  EXPECT_EQ((*ok)["a"], 2);
  auto bad = parse_json("{");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().find("parse error"), std::string::npos) << bad.error();
}

// Text nested `depth` levels deep: arrays, or objects under the key "a".
std::string nested_text(std::size_t depth, bool objects) {
  std::string out;
  // Depth 2 with objects gives {"a":{"a":1}}. The innermost 1 is a plain value and adds no level.
  for (std::size_t i = 0; i < depth; ++i) out += objects ? "{\"a\":" : "[";
  out += "1";
  out += std::string(depth, objects ? '}' : ']');
  return out;
}

TEST(ParseJson, EveryParseRefusesTextNestedPastTheLimit) {
  using Parse = std::function<std::optional<std::string>(std::string_view)>;  // the error
  // Brings the different result types down to one form: no value for success, otherwise the error
  // text.
  auto error_of = [](const auto& r) -> std::optional<std::string> {
    if (r) return std::nullopt;
    return r.error();
  };
  const std::pair<const char*, Parse> parses[] = {
      {"plain", [&](std::string_view t) { return error_of(parse_json(t)); }},
      {"ordered", [&](std::string_view t) { return error_of(parse_ordered_json(t)); }},
      {"strict", [&](std::string_view t) { return error_of(parse_json_strict(t)); }},
      {"ordered strict",
       [&](std::string_view t) { return error_of(parse_ordered_json_strict(t)); }},
      {"or discarded",
       [](std::string_view t) -> std::optional<std::string> {
         // A discarded value carries no message, so the expected text is filled in here; for this
         // parser the test shows only that the text was refused.
         if (parse_json_or_discarded(t).is_discarded()) return json_too_deep_text();
         return std::nullopt;
       }},
  };
  struct Case {
    std::size_t depth;
    bool objects;
    bool ok;
  };
  // The limit itself is allowed: 512 levels read and 513 do not, for arrays and objects alike.
  const Case cases[] = {
      {kMaxJsonDepth, false, true},
      {kMaxJsonDepth, true, true},
      {kMaxJsonDepth + 1, false, false},
      {kMaxJsonDepth + 1, true, false},
      // Deep enough to overflow the stack of any recursive reader, copy or dump.
      {100000, false, false},
      {100000, true, false},
  };
  for (const auto& [name, parse] : parses) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + " depth " + std::to_string(c.depth) +
                   (c.objects ? " objects" : " arrays"));
      const auto error = parse(nested_text(c.depth, c.objects));
      if (c.ok) {
        EXPECT_EQ(error, std::nullopt);
      } else {
        EXPECT_EQ(error, json_too_deep_text());
      }
    }
  }
  EXPECT_EQ(json_too_deep_text(), "JSON вложен слишком глубоко (больше 512 уровней)");
  // The limit counts nesting, not size: a long flat document reads.
  std::string wide = "[";
  // Only two levels deep, but with 100000 inner arrays. A counter that went up at each opening
  // bracket and never came down would refuse it.
  for (int i = 0; i < 100000; ++i) wide += i ? ",[1]" : "[1]";
  wide += "]";
  EXPECT_TRUE(parse_json(wide).has_value());
}

TEST(JsonDepthWithin, AValueBuiltInMemoryIsMeasuredWithoutRecursion) {
  json deep = 1;
  for (int i = 0; i < 100000; ++i) {
    json outer = json::array();
    // Moving hands the whole chain over in one step. A copy would walk every level built so far,
    // on every turn.
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  EXPECT_FALSE(json_depth_within(deep));
  json at_limit = *parse_json(nested_text(kMaxJsonDepth, true));
  EXPECT_TRUE(json_depth_within(at_limit));
  // The same 512 levels measured against 511 must fail, which pins the boundary from the other
  // side.
  EXPECT_FALSE(json_depth_within(at_limit, kMaxJsonDepth - 1));
  EXPECT_TRUE(json_depth_within(json("flat")));
}

TEST(ParseJsonStrict, RefusesDuplicateKeysAtAnyDepth) {
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  // The position is the opening quote of the second key: in {"x": 1, "x": 2} that is column 10.
  // The last row hides a quote and a colon inside a string value, which must not be taken for a
  // key.
  const std::vector<Case> cases = {
      {R"({"a": 1, "b": 2})", ""},
      {R"({"a": {"x": 1}, "b": {"x": 2}})", ""},  // same key in sibling objects is fine
      {R"([{"x": 1}, {"x": 1}])", ""},
      {R"({"x": 1, "x": 2})", "duplicate key \"x\" at line 1 column 10"},
      {"{\n  \"outer\": {\n    \"list\": [{\"k\": 1,\n \"k\": 2}]\n  }\n}",
       "duplicate key \"k\" at line 4 column 2"},
      {R"({"a": {"b": {"c": {"d": 1, "d": 1}}}})", "duplicate key \"d\" at line 1 column 28"},
      {R"({"s": "x\":", "s": 1})", "duplicate key \"s\" at line 1 column 15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_json_strict(c.text);
    // The ordered parser gets the same text and must give the same verdict, down to the position.
    auto o = parse_ordered_json_strict(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error();
      ASSERT_TRUE(o.has_value()) << o.error();
      // An accepted text must also give the same value as the library's own parser.
      EXPECT_EQ(*r, json::parse(c.text));
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text(), c.error);
      ASSERT_FALSE(o.has_value());
      EXPECT_EQ(o.error().text(), c.error);
    }
  }
}

TEST(ParseJsonStrict, SyntaxErrorNamesLineAndColumn) {
  // On the third line the @ is the eighth character, after two spaces, the quoted key, the colon
  // and a space.
  std::string text = "{\n  \"a\": 1,\n  \"b\": @\n}";
  auto r = parse_json_strict(text);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().ends_with(" at line 3 column 8")) << r.error();
  // The library's own prefix is removed here, unlike in the message of the client's get_json.
  EXPECT_EQ(r.error().find("[json.exception"), std::string::npos) << r.error();

  struct Case {
    std::string text;
    std::string suffix;
  };
  const std::vector<Case> cases = {
      {"", " at line 1 column 1"},
      {"{\"a\": 1,}", " at line 1 column 9"},
      {"[1, 2]\n  x", " at line 2 column 3"},
      {"{\n\n", " at line 3 column 1"},
      // A bad literal is noticed at the byte that breaks it, here the line's end.
      {"{\n  \"a\": 1,\n  \"b\": tru\n}", " at line 3 column 11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto e = parse_ordered_json_strict(c.text);
    ASSERT_FALSE(e.has_value());
    // Only the position is compared; the wording before it is left open.
    EXPECT_TRUE(e.error().ends_with(c.suffix)) << e.error();
  }
}

TEST(ParseJsonStrict, OrderedKeepsKeyOrder) {
  auto r = parse_ordered_json_strict(R"({"z": 1, "a": {"y": [1, {"q": null}], "b": 2.5}})");
  ASSERT_TRUE(r.has_value()) << r.error();
  // The sorting type would put "a" before "z", so this text shows that the order is kept, in
  // nested objects too.
  EXPECT_EQ(r->dump(), R"({"z":1,"a":{"y":[1,{"q":null}],"b":2.5}})");
}

TEST(ReadFile, ReadsBytesAndReportsMissingFiles) {
  test::TempHome home;
  // The length is given so that the zero byte and the b and 0xff after it belong to the string.
  std::string bytes("a\0b\xff", 4);
  test::write_text(home.root() / "f.bin", bytes);
  auto r = read_file(home.root() / "f.bin");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, bytes);
  auto missing = read_file(home.root() / "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), io_error_text(ENOENT).text());
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

TEST(JsonFieldReaders, WrongTypesAndMissingKeysReadAsFallback) {
  // The value of "u" is 2^64 - 1, the largest unsigned 64-bit number and too big for a signed one.
  const json doc = json::parse(R"({"s": "x", "n": 7, "u": 18446744073709551615, "b": true,
                                   "o": {}, "a": [], "z": null})");
  EXPECT_EQ(json_string(doc, "s"), "x");
  // A number isn't turned into text: a field of the wrong type reads like a missing one.
  EXPECT_EQ(json_string(doc, "n", "fb"), "fb");
  EXPECT_EQ(json_opt_string(doc, "missing"), std::nullopt);
  EXPECT_EQ(json_int(doc, "n"), 7);
  EXPECT_EQ(json_int(doc, "u", -1), -1);  // does not fit: fallback, never a wrapped value
  EXPECT_EQ(json_int(doc, "s", 3), 3);
  EXPECT_TRUE(json_bool(doc, "b"));
  // 7 isn't taken as true; the true here is the fallback.
  EXPECT_TRUE(json_bool(doc, "n", true));
  // An empty object or array is still found. A null pointer means a missing key or another type,
  // and that includes a JSON null.
  EXPECT_NE(json_object(doc, "o"), nullptr);
  EXPECT_EQ(json_object(doc, "a"), nullptr);
  EXPECT_NE(json_array(doc, "a"), nullptr);
  EXPECT_EQ(json_array(doc, "z"), nullptr);
  EXPECT_EQ(json_string(json::array(), "s", "fb"), "fb");  // not an object at all
}

TEST(JsonFieldReaders, MemberTellsANullValueFromAMissingKey) {
  const json doc = json::parse(R"({"z": null, "s": "x"})");
  // A null member gives a pointer to a null value, while a missing key gives no pointer, so
  // callers can tell the two apart.
  ASSERT_NE(json_member(doc, "z"), nullptr);
  EXPECT_TRUE(json_member(doc, "z")->is_null());
  EXPECT_EQ(*json_member(doc, "s"), "x");
  EXPECT_EQ(json_member(doc, "missing"), nullptr);
  // An array that contains "s" has no member of that name, and neither has the bare string below.
  EXPECT_EQ(json_member(json::array({"s"}), "s"), nullptr);
  EXPECT_EQ(json_member(json("s"), "s"), nullptr);
}

TEST(JsonFields, StringListOfAMemberReadsOnlyAnArrayOfStrings) {
  const json doc = json::parse(R"({"a": ["x", 1, "", null, "y"], "b": "x", "c": {"0": "x"}})");
  struct Case {
    std::string key;
    std::vector<std::string> list;
  } cases[] = {
      {"a", {"x", "", "y"}},
      {"b", {}},
      {"c", {}},
      {"missing", {}},
  };
  // In "a" the number and the null are skipped while the empty string stays, so five elements give
  // three. Neither a lone string nor an object counts as a list.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(json_string_list(doc, c.key), c.list);
  }
  EXPECT_TRUE(json_string_list(json::array(), "a").empty());
}

TEST(JsonFields, NullableJsonWritesAnAbsentValueAsNull) {
  EXPECT_EQ(nullable_json(std::optional<std::string>()).dump(), "null");
  // An empty string, a zero and a false are present values and must not be written as null.
  EXPECT_EQ(nullable_json(std::optional<std::string>("")).dump(), "\"\"");
  EXPECT_EQ(nullable_json(std::optional<std::int64_t>(0)).dump(), "0");
  EXPECT_EQ(nullable_json(std::optional<bool>(false)).dump(), "false");
}
