/*
 * Checks how a version document that inherits from another is parsed, resolved and merged into
 * one. The merge tests are table-driven and stay in memory: each row pairs a parent with a child
 * and states the result. The resolver tests write parents into a temporary games folder and pass
 * the starting document in directly, so a chain is followed through real files before its levels
 * are merged. The remaining tests pin what both rely on: parse errors with positions, which ids
 * may name a version, and Unicode trimming.
 */
#include "launcher/versions/version_merge.h"

#include <gtest/gtest.h>

#include "core/unicode_text.h"
#include "launcher/base/storage.h"
#include "launcher/versions/vanilla_prepare.h"
#include "support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// `v` tells apart entries whose names are equal, so a test can see which of two duplicates
// survived.
json lib(const std::string& name, int v = 0) {
  return {{"name", name}, {"v", v}};
}

TEST(VersionMerge, MergeCases) {
  struct Case {
    const char* name;
    // `expected` is the whole merged document, so a key that should have been dropped fails the
    // row as well as a missing one.
    json parent, child, expected;
  };
  // Libraries are matched by key, not by version: a:b:2 takes the slot of a:b:1, and unmatched
  // child entries go to the end. When the parent holds one key twice (v 1, then v 2), the child's
  // v 3 lands on the second and the first stays. Once the child brings an `arguments` object, the
  // result has both `game` and `jvm`, empty if neither side filled them.
  const std::vector<Case> cases = {
      {"libraries replace in place and append",
       {{"libraries", {lib("a:b:1", 1), lib("c:d:1")}}},
       {{"libraries", {lib("a:b:2", 2), lib("e:f:1")}}},
       {{"libraries", {lib("a:b:2", 2), lib("c:d:1"), lib("e:f:1")}}}},
      {"classifier makes another key; empty fourth part does not",
       {{"libraries", {lib("g:a:1"), lib("g:a:1:natives-linux")}}},
       {{"libraries", {lib("g:a:2:"), lib("x:y")}}},
       {{"libraries", {lib("g:a:2:"), lib("g:a:1:natives-linux"), lib("x:y")}}}},
      {"two child entries with one key leave the second",
       json::object(),
       {{"libraries", {lib("a:b:1", 1), lib("a:b:2", 2)}}},
       {{"libraries", {lib("a:b:2", 2)}}}},
      {"parent duplicates: only the later is replaced",
       {{"libraries", {lib("a:b:1", 1), lib("a:b:1", 2)}}},
       {{"libraries", {lib("a:b:3", 3)}}},
       {{"libraries", {lib("a:b:1", 1), lib("a:b:3", 3)}}}},
      {"arguments concatenate parent first",
       {{"arguments", {{"game", {"p"}}, {"jvm", {"pj"}}}}},
       {{"arguments", {{"game", {"c"}}}}},
       {{"arguments", {{"game", {"p", "c"}}, {"jvm", {"pj"}}}}}},
      {"JVM arguments concatenate parent first too",
       {{"arguments", {{"jvm", {"pj1", "pj2"}}}}},
       {{"arguments", {{"jvm", {"cj"}}}}},
       {{"arguments", {{"game", json::array()}, {"jvm", {"pj1", "pj2", "cj"}}}}}},
      {"a child's javaVersion replaces the parent's whole",
       {{"javaVersion", {{"component", "jre-legacy"}, {"majorVersion", 8}}}},
       {{"javaVersion", {{"majorVersion", 21}}}},
       {{"javaVersion", {{"majorVersion", 21}}}}},
      {"arguments over none give an empty jvm",
       json::object(),
       {{"arguments", {{"game", {"c"}}}}},
       {{"arguments", {{"game", {"c"}}, {"jvm", json::array()}}}}},
      {"null arguments and jar replace",
       {{"arguments", {{"game", {"p"}}}}, {"jar", "x"}},
       {{"arguments", nullptr}, {"jar", nullptr}},
       {{"arguments", nullptr}, {"jar", nullptr}}},
      {"downloads merge key by key",
       {{"downloads", {{"client", 1}, {"server", 2}}}},
       {{"downloads", {{"client", 3}}}},
       {{"downloads", {{"client", 3}, {"server", 2}}}}},
      {"other child keys are dropped, inheritsFrom removed",
       {{"mavenFiles", {1}}},
       {{"mavenFiles", {2}}, {"inheritsFrom", "p"}, {"mainClass", "M"}},
       {{"mavenFiles", {1}}, {"mainClass", "M"}}},
      {"parent not an object gives the child unchanged",
       json::array(),
       {{"inheritsFrom", "p"}},
       {{"inheritsFrom", "p"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // JSON equality ignores the order of object keys but not of array elements, so this also
    // checks where each library ends up.
    EXPECT_EQ(merge_version_json(c.parent, c.child), c.expected);
  }
}

// The key is group and artifact, plus the classifier when there is one; the version and the fifth
// part are left out. A name with fewer than three parts, or one that isn't a string, has no key.
TEST(VersionMerge, MergeKeys) {
  EXPECT_EQ(library_merge_key(lib(" g:a:1 ")), "g:a");
  EXPECT_EQ(library_merge_key(lib("g:a:1:c:zip")), "g:a:c");
  // Two colons make three empty parts, which is enough: the empty group and artifact are joined as
  // ":".
  EXPECT_EQ(library_merge_key(lib("::")), ":");
  EXPECT_EQ(library_merge_key(lib("g:a")), std::nullopt);
  EXPECT_EQ(library_merge_key(json{{"name", 3}}), std::nullopt);
}

// GoogleTest builds a new fixture for each test, so each gets its own `home` and `g`.
class ResolveTest : public ::testing::Test {
 protected:
  void put(const std::string& id, const json& doc) {
    test::write_text(version_json_path(g, id), doc.dump());
  }
  // Must stay declared before `g`, whose initializer reads it; members are initialized in
  // declaration order.
  test::TempHome home;
  fs::path g = home.root() / "games";
};

TEST_F(ResolveTest, ThreeLevelChainMergesRootFirst) {
  put("1.21", {{"id", "1.21"}, {"libraries", {lib("a:b:1")}}, {"assets", "17"}});
  put("mid", {{"id", "mid"}, {"inheritsFrom", "1.21"}, {"libraries", {lib("c:d:1")}}});
  // "top" is never written to disk; only its ancestors are looked up there. The id goes from
  // "1.21" to "mid" to "top" as each level is laid over the one before, while `assets` survives
  // from the root.
  auto r =
      resolve_inherited_version(g, {{"id", "top"}, {"inheritsFrom", "mid"}, {"mainClass", "T"}});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, json({{"id", "top"},
                      {"libraries", {lib("a:b:1"), lib("c:d:1")}},
                      {"assets", "17"},
                      {"mainClass", "T"}}));
}

TEST_F(ResolveTest, NoParentComesBackUnchanged) {
  // A missing, blank or non-string `inheritsFrom` all mean no parent. The key itself stays in the
  // result, unlike after a merge.
  for (const json& doc :
       {json{{"id", "x"}}, json{{"inheritsFrom", "  "}}, json{{"inheritsFrom", 5}}}) {
    SCOPED_TRACE(doc.dump());
    EXPECT_EQ(resolve_inherited_version(g, doc), doc);
  }
}

TEST_F(ResolveTest, ErrorTexts) {
  auto missing = resolve_inherited_version(g, {{"inheritsFrom", " gone "}});
  ASSERT_FALSE(missing.has_value());
  // The id is trimmed before use, so both the message and the path say "gone". Only the two ends
  // of the text are compared; error 2 is the system's "no such file".
  const std::string prefix =
      "inheritsFrom «gone»: не прочитан " + version_json_path(g, "gone").string() + " (";
  EXPECT_TRUE(missing.error().starts_with(prefix)) << missing.error();
  EXPECT_TRUE(missing.error().ends_with("(os error 2))")) << missing.error();

  test::write_text(version_json_path(g, "bad"), "{ nope");
  auto bad = resolve_inherited_version(g, {{"inheritsFrom", "bad"}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().find(" at line 1 column "), std::string::npos) << bad.error();

  // The full text is compared here: an id that would climb out of the versions folder gets its own
  // message, with no path or system error in it.
  auto traversal = resolve_inherited_version(g, {{"inheritsFrom", "../x"}});
  ASSERT_FALSE(traversal.has_value());
  EXPECT_EQ(traversal.error().text(), "inheritsFrom «../x»: недопустимый id версии");
}

// Covers a loop of two documents and one that names itself. Without a stop, the resolver would
// follow either forever.
TEST_F(ResolveTest, ACycleEndsWithAnError) {
  put("A", {{"inheritsFrom", "B"}});
  put("B", {{"inheritsFrom", "A"}});
  put("self", {{"inheritsFrom", "self"}});
  for (const char* id : {"A", "self"}) {
    SCOPED_TRACE(id);
    auto r = resolve_inherited_version(g, {{"inheritsFrom", id}});
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("цепочка родителей замкнулась"), std::string::npos) << r.error();
  }
}

// A repeated key is the document's own business (the last one wins, as the game reads it);
// a document that is not JSON at all is refused with the place where it breaks.
TEST(VersionDocument, RepeatedKeysAreReadAndBrokenTextIsRefused) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<json> read;  // none: refused
    std::string error;
  };
  const std::vector<Case> cases = {
      {"plain", R"({"id": "1.21"})", json{{"id", "1.21"}}, ""},
      {"repeated key", R"({"id": "a", "id": "1.21"})", json{{"id", "1.21"}}, ""},
      {"repeated deep", R"({"x": {"k": 1, "k": 2}, "id": "1.21"})",
       json{{"x", {{"k", 2}}}, {"id", "1.21"}}, ""},
      {"cut short", "{\"id\": \"1.21\",\n", std::nullopt, "at line 2 column 1"},
      {"repeated key, then cut short", R"({"id": "a", "id": "b", )", std::nullopt,
       "at line 1 column 24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = parse_version_document(c.text);
    // Stops the test on a mismatch, so neither branch below reads a value or an error that isn't
    // there.
    ASSERT_EQ(doc.has_value(), c.read.has_value()) << (doc ? doc->dump() : doc.error());
    if (c.read) {
      EXPECT_EQ(*doc, *c.read);
    } else {
      EXPECT_TRUE(doc.error().starts_with("syntax error")) << doc.error();
      EXPECT_TRUE(doc.error().ends_with(c.error)) << doc.error();
      EXPECT_TRUE(doc.error().is(ErrorKind::InvalidInput));
    }
  }
}

TEST(VersionIds, SafeIdsAndTrim) {
  // Spaces, brackets and inner dots are allowed: ".." is refused only as the whole id, so "a..b"
  // passes.
  for (const char* ok : {"1.21", "24w14a", "1.21-fabric", "a..b", "1.21 (edited)"})
    EXPECT_TRUE(is_plain_version_id(ok)) << ok;
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "a\nb"})
    EXPECT_FALSE(is_plain_version_id(bad)) << bad;
  // The no-break space and the ideographic space are trimmed like ASCII blanks.
  EXPECT_EQ(core::trim_unicode_copy("\u00a0 1.21\t\u3000"), "1.21");
  // What an install takes must count as installed: one check decides both.
  for (const char* bad : {"1.21:x", ":", "a\x01b", "a\x7f"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(is_plain_version_id(bad));
    EXPECT_FALSE(check_version_id(bad));
  }
  EXPECT_EQ(core::trim_unicode_copy("  "), "");
}

TEST(VersionMerge, ALoaderDocumentKeepsItsParentsLoggingUnlessItNamesItsOwn) {
  const json vanilla = {
      {"client",
       {{"argument", "-Dlog4j.configurationFile=${path}"}, {"file", {{"id", "client-1.12.xml"}}}}}};
  const json own = {{"client", {{"argument", "-Down=${path}"}, {"file", {{"id", "own.xml"}}}}}};
  struct Case {
    const char* name;
    json child, logging;
  };
  // Only a usable `client` replaces the parent's logging. A null here keeps the parent's value,
  // whereas null `arguments` or `jar` overwrite it.
  const std::vector<Case> cases = {
      {"none named (Fabric, Quilt)", {{"id", "1.12.2-fabric"}}, vanilla},
      {"Forge's empty object", {{"logging", json::object()}}, vanilla},
      {"null", {{"logging", nullptr}}, vanilla},
      {"a null client", {{"logging", {{"client", nullptr}}}}, vanilla},
      {"a configuration of its own", {{"logging", own}}, own},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(merge_version_json({{"logging", vanilla}}, c.child)["logging"], c.logging);
  }
  // With nothing to inherit, the child's empty object isn't copied either, so the key is absent
  // from the result.
  EXPECT_FALSE(
      merge_version_json(json::object(), {{"logging", json::object()}}).contains("logging"));
}

}  // namespace
}  // namespace vorn
