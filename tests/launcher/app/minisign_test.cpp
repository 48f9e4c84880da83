/*
 * Exercises the parsing and checking of minisign keys and signatures with material that test keys
 * sign on the spot in a temporary home. Genuine signatures go through both parsers and then
 * through verification, in hashed and in legacy mode. Forged ones must still parse, so that the
 * refusal and its exact text are known to come from verification. Text that is not a key or a
 * signature has to be stopped earlier, by the parsers themselves.
 */
#include "launcher/app/minisign.h"

#include <gtest/gtest.h>

#include "support/minisign_keys.h"
#include "support/temp_home.h"

using namespace vorn;

namespace {

// The signature text with one of its four lines replaced.
std::string with_line(const std::string& minisig, int index, const std::string& line) {
  std::vector<std::string> lines;
  std::string rest = minisig;
  // Each pass cuts the text up to the next newline, so "a\nb" gives "a" here and leaves "b" for
  // the check after the loop.
  for (std::size_t nl; (nl = rest.find('\n')) != std::string::npos; rest.erase(0, nl + 1))
    lines.push_back(rest.substr(0, nl));
  if (!rest.empty()) lines.push_back(rest);
  // The index counts from zero, and at() throws for a line that does not exist instead of writing
  // past the end.
  lines.at(index) = line;
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace

TEST(Minisign, ChecksWhatMinisignSigned) {
  test::TempHome home;
  test::MinisignKeys keys(home.root() / "keys");
  const std::string file = "#!/bin/sh\necho new launcher\n";
  auto key = parse_minisign_public_key(keys.public_key_base64());
  ASSERT_TRUE(key) << key.error();
  // The key file itself and its key line read the same.
  auto from_file = parse_minisign_public_key(keys.public_key_file());
  ASSERT_TRUE(from_file) << from_file.error();
  EXPECT_EQ(from_file->key, key->key);

  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "hashed");
    auto sig = parse_minisign_signature(keys.sign(file, "version:1.0.4", legacy));
    ASSERT_TRUE(sig) << sig.error();
    // The two modes are opposites: a signature made without the legacy switch has to be recognised
    // as hashed.
    EXPECT_EQ(sig->hashed, !legacy);
    EXPECT_EQ(sig->trusted_comment, "version:1.0.4");
    EXPECT_TRUE(minisign_verify(*key, *sig, file)) << minisign_verify(*key, *sig, file).error();
  }
}

TEST(Minisign, RefusesEveryForgery) {
  test::TempHome home;
  test::MinisignKeys keys(home.root() / "keys");
  test::MinisignKeys other(home.root() / "other");
  const std::string file(70000, 'x');
  const std::string good = keys.sign(file, "version:1.0.4");
  auto key = *parse_minisign_public_key(keys.public_key_base64());

  std::string flipped = file;
  // Flipping the lowest bit turns one 'x' (0x78) into 'y' (0x79); the length stays the same, so
  // only the content can give it away.
  flipped[12345] ^= 0x01;
  const std::string by_other = other.sign(file, "version:1.0.4");

  struct Case {
    const char* name;
    std::string message;
    std::string minisig;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"flipped byte", flipped, good, "подпись файла неверна"},
      {"another key", file, by_other, "подпись сделана другим ключом"},
      // Another key whose signature claims this key's id: the signature itself fails.
      {"another key, borrowed id", file,
       test::patch_signature_bytes(by_other,
                                   [&](std::string& raw) {
                                     // The raw signature starts with two algorithm bytes and the
                                     // key id follows, hence the offset of 2. The "wrong key id"
                                     // case below changes byte 5, which lies inside that id.
                                     std::copy(key.key_id.begin(), key.key_id.end(),
                                               raw.begin() + 2);
                                   }),
       "подпись файла неверна"},
      {"wrong key id", file,
       test::patch_signature_bytes(good, [](std::string& raw) { raw[5] ^= 0x40; }),
       "подпись сделана другим ключом"},
      {"forged trusted comment", file, test::forge_trusted_comment(good, "version:9.9.9"),
       "доверенный комментарий подписи подделан"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sig = parse_minisign_signature(c.minisig);
    ASSERT_TRUE(sig) << sig.error();
    auto ok = minisign_verify(key, *sig, c.message);
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error().text(), c.error);
  }
}

TEST(Minisign, MalformedKeysAndSignaturesAreRefused) {
  test::TempHome home;
  test::MinisignKeys keys(home.root() / "keys");
  const std::string good = keys.sign("x", "version:1");
  for (const char* text : {"", "%%%", "dW50cnVzdGVk", "RWQ="}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_minisign_public_key(text));
  }
  const std::vector<std::string> signatures = {
      "",
      "untrusted comment: x\n",
      with_line(good, 2, "not a trusted comment"),
      with_line(good, 1, "!!!"),
      test::patch_signature_bytes(good, [](std::string& raw) { raw[1] = 'x'; }),  // algorithm "Ex"
      with_line(good, 3, "c2hvcnQ=")};
  for (const auto& text : signatures) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_minisign_signature(text));
  }
}
